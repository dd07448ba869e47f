#pragma once
// INI profile files as GetPrivateProfileStringA / WritePrivateProfileStringA handle them.
#include <cstddef>
#include <optional>
#include <string>

namespace zv {

class Profiles {
 public:
  virtual ~Profiles() = default;

  // GetPrivateProfileStringA with a buffer of `size` characters. Returns what the buffer holds
  // up to the returned count (for enumeration, names separated by NULs). A missing section or
  // key (nullopt) enumerates. Sets the last OS error as Windows does.
  virtual std::string getString(const std::optional<std::string>& section,
                                const std::optional<std::string>& key, const std::string& def,
                                std::size_t size, const std::string& file) = 0;

  // WritePrivateProfileStringA. A missing value deletes the key, a missing key the section.
  virtual bool writeString(const std::optional<std::string>& section,
                           const std::optional<std::string>& key,
                           const std::optional<std::string>& value, const std::string& file) = 0;
};

}  // namespace zv
