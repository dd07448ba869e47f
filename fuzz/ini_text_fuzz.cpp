// Profile (INI) text: reading any bytes, and editing them as WritePrivateProfileStringA does.
// The input's first line is the edit, "section|key|value" (a CR before its LF is dropped):
// without a value the key is deleted, without a key the section. The rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/emulated/ini_text.h"

namespace {

// Reads per input are bounded: each one scans the whole text.
constexpr size_t kMaxSections = 8;
constexpr size_t kMaxKeys = 16;

constexpr std::string_view kUtf16Bom = "\xFF\xFE";

struct Edit {
  std::string section;
  std::optional<std::string> key;
  std::optional<std::string> value;
};

Edit parseEdit(std::string_view spec) {
  if (!spec.empty() && spec.back() == '\r') spec.remove_suffix(1);
  Edit edit;
  const size_t afterSection = spec.find('|');
  edit.section = std::string(spec.substr(0, afterSection));
  if (afterSection == std::string_view::npos) return edit;
  const std::string_view rest = spec.substr(afterSection + 1);
  const size_t afterKey = rest.find('|');
  edit.key = std::string(rest.substr(0, afterKey));
  if (afterKey != std::string_view::npos) edit.value = std::string(rest.substr(afterKey + 1));
  return edit;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Names that come back as written: the reader trims them, a section name ends at ']', a key
// name at '=', and a key line starting with '[' or ';' is a header or a comment.
bool isPlainSection(std::string_view s) {
  return !hasLineBreak(s) && s.find(']') == std::string_view::npos && trim(s) == s;
}

bool isPlainKey(std::string_view k) {
  return !hasLineBreak(k) && k.find('=') == std::string_view::npos && trim(k) == k &&
         (k.empty() || (k[0] != '[' && k[0] != ';'));
}

// Lines with their breaks (CR LF, LF or CR), as the reader splits them.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return lines;
}

size_t commonPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

size_t commonSuffix(std::string_view a, std::string_view b, size_t limit) {
  size_t n = 0;
  while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

// `after` is `before` with bytes replaced or inserted inside one line only.
bool changedWithinOneLine(std::string_view before, std::string_view after) {
  const size_t prefix = commonPrefix(before, after);
  const size_t limit = std::min(before.size(), after.size()) - prefix;
  const size_t suffix = commonSuffix(before, after, limit);
  return !hasLineBreak(before.substr(prefix, before.size() - prefix - suffix));
}

// `after` is `before` without one whole line (its break included).
bool removedOneLine(std::string_view before, std::string_view after) {
  if (after.size() >= before.size()) return false;
  const size_t removed = before.size() - after.size();
  const size_t prefix = commonPrefix(before, after);
  const size_t suffix = commonSuffix(before, after, after.size());
  size_t begin = 0;
  for (std::string_view line : linesOf(before)) {
    if (begin > prefix) break;
    if (line.size() == removed && before.size() - begin - removed <= suffix) return true;
    begin += line.size();
  }
  return false;
}

std::vector<std::string_view> withoutFirst(std::vector<std::string_view> names,
                                           std::string_view name) {
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (sameName(*it, name)) {
      names.erase(it);
      break;
    }
  }
  return names;
}

// What the readers agree on for any text: every section listed has a key list, and every key
// listed is found.
void checkReads(std::string_view text) {
  const std::vector<std::string_view> sections = zv::profileSectionNames(text);
  for (size_t s = 0; s < sections.size() && s < kMaxSections; ++s) {
    const auto keys = zv::profileKeyNames(text, sections[s]);
    ZV_FUZZ_CHECK(keys.has_value());
    for (size_t k = 0; k < keys->size() && k < kMaxKeys; ++k) {
      ZV_FUZZ_CHECK(zv::findProfileValue(text, sections[s], (*keys)[k]).has_value());
    }
  }
}

void checkSet(std::string_view before, std::string_view after, const Edit& edit) {
  if (!hasLineBreak(*edit.value)) ZV_FUZZ_CHECK(changedWithinOneLine(before, after));
  if (!isPlainSection(edit.section) || !isPlainKey(*edit.key) || hasLineBreak(*edit.value)) {
    return;
  }
  const auto found = zv::findProfileValue(after, edit.section, *edit.key);
  ZV_FUZZ_CHECK(found.has_value());
  // The reader trims the value and takes off one pair of outer quotes.
  std::string_view expected = trim(*edit.value);
  if (expected.size() >= 2 && (expected.front() == '"' || expected.front() == '\'') &&
      expected.back() == expected.front()) {
    expected = expected.substr(1, expected.size() - 2);
  }
  ZV_FUZZ_CHECK(*found == expected);
  const auto keys = zv::profileKeyNames(after, edit.section);
  ZV_FUZZ_CHECK(keys.has_value());
  ZV_FUZZ_CHECK(withoutFirst(*keys, *edit.key).size() + 1 == keys->size());
}

void checkDeleteKey(std::string_view before, std::optional<std::string_view> after,
                    const Edit& edit) {
  const bool present = zv::findProfileValue(before, edit.section, *edit.key).has_value();
  ZV_FUZZ_CHECK(present == after.has_value());
  if (!after) return;
  ZV_FUZZ_CHECK(removedOneLine(before, *after));
  const auto keysBefore = zv::profileKeyNames(before, edit.section);
  const auto keysAfter = zv::profileKeyNames(*after, edit.section);
  ZV_FUZZ_CHECK(keysBefore && keysAfter);
  ZV_FUZZ_CHECK(withoutFirst(*keysBefore, *edit.key) == *keysAfter);
}

void checkDeleteSection(std::string_view before, std::optional<std::string_view> after,
                        const Edit& edit) {
  const std::vector<std::string_view> sectionsBefore = zv::profileSectionNames(before);
  const bool present = withoutFirst(sectionsBefore, edit.section).size() < sectionsBefore.size();
  ZV_FUZZ_CHECK(present == after.has_value());
  if (!after) return;
  const std::vector<std::string_view> sectionsAfter = zv::profileSectionNames(*after);
  ZV_FUZZ_CHECK(withoutFirst(sectionsBefore, edit.section) == sectionsAfter);
  // The sections around the deleted one keep their keys.
  for (size_t s = 0; s < sectionsAfter.size() && s < kMaxSections; ++s) {
    if (sameName(sectionsAfter[s], edit.section)) continue;
    ZV_FUZZ_CHECK(zv::profileKeyNames(before, sectionsAfter[s]) ==
                  zv::profileKeyNames(*after, sectionsAfter[s]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const Edit edit = parseEdit(std::string_view(input).substr(0, newline));
  const std::string bytes =
      newline == std::string::npos ? std::string() : input.substr(newline + 1);

  const std::string text = zv::profileText(bytes);
  checkReads(text);

  const std::optional<std::string> edited =
      zv::editProfile(bytes, edit.section, edit.key, edit.value);
  std::optional<std::string> editedText;
  if (edited) {
    // A UTF-16LE file stays one: still its BOM, still whole characters after it. An ANSI file
    // is compared as ANSI even when deleting its first line bares bytes that look like a BOM.
    if (bytes.substr(0, 2) == kUtf16Bom) {
      ZV_FUZZ_CHECK(edited->substr(0, 2) == kUtf16Bom);
      ZV_FUZZ_CHECK((edited->size() - bytes.size()) % 2 == 0);
      editedText = zv::profileText(*edited);
    } else {
      editedText = *edited;
    }
    checkReads(*editedText);
  }
  if (edit.key && edit.value) {
    ZV_FUZZ_CHECK(editedText.has_value());
    checkSet(text, *editedText, edit);
  } else if (edit.key) {
    checkDeleteKey(text, editedText, edit);
  } else {
    checkDeleteSection(text, editedText, edit);
  }
  return 0;
}
