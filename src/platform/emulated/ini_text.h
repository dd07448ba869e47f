#pragma once
// Profile (INI) text as GetPrivateProfileStringA reads it and WritePrivateProfileStringA edits
// it. Pure functions over a file's bytes, so the rules hold without touching a disk.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// What the reader parses: a file that starts with the UTF-16LE BOM decoded to ANSI, any other
// file as it is (a UTF-8 BOM stays part of the first line).
std::string profileText(std::string bytes);

// The value of `key` in the first section named `section` (ASCII case ignored), trimmed of
// space, tab and VT, without one outer pair of matching quotes; nullopt when absent.
std::optional<std::string_view> findProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key);
// Every section header's name in file order, duplicates included.
std::vector<std::string_view> profileSectionNames(std::string_view text);
// The key names of the first section named `section`; nullopt when there is no such section.
std::optional<std::vector<std::string_view>> profileKeyNames(std::string_view text,
                                                             std::string_view section);

// The file's bytes after WritePrivateProfileStringA: set `key` (value given), delete it (no
// value) or delete the section (no key). Every byte the change does not concern is kept and a
// UTF-16LE file stays UTF-16LE. nullopt when the file stays as it is.
std::optional<std::string> editProfile(const std::string& bytes, std::string_view section,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& value);

}  // namespace zv
