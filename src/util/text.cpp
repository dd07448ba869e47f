/*
 * Case-insensitive helpers fold each byte through asciiLower and asciiUpper. NoCaseSearcher builds
 * its skip table once, so one needle can be searched in many texts. The remaining functions split,
 * trim, replace and join plain text.
 */
#include "util/text.h"

#include <utility>

namespace zv {

std::string toUpper(std::string s) {
  for (char& c : s) c = asciiUpper(c);
  return s;
}

std::string toLower(std::string s) {
  for (char& c : s) c = asciiLower(c);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool containsNoCase(const std::string& haystack, const std::string& needle) {
  return NoCaseSearcher(needle).foundIn(haystack);
}

NoCaseSearcher::NoCaseSearcher(std::string needle) : needle_(std::move(needle)) {
  const size_t n = needle_.size();
  // Bytes absent from the needle, and its last byte unless it occurs earlier, skip a full needle
  // length. Each earlier byte skips its distance to the end, in both cases; e.g. "abc" gives a 2,
  // b 1 and c 3.
  for (size_t& s : skip_) s = n;
  for (size_t i = 0; i + 1 < n; ++i) {
    skip_[static_cast<unsigned char>(asciiLower(needle_[i]))] = n - 1 - i;
    skip_[static_cast<unsigned char>(asciiUpper(needle_[i]))] = n - 1 - i;
  }
}

bool NoCaseSearcher::foundIn(const std::string& haystack) const {
  // Horspool over ASCII-folded bytes, without copies.
  const size_t n = needle_.size();
  if (n == 0) return true;
  const char last = asciiLower(needle_[n - 1]);
  // The window's last byte is tested first; the shift uses that byte as read, which is why the
  // table holds both cases.
  for (size_t pos = 0; pos + n <= haystack.size();) {
    const char c = haystack[pos + n - 1];
    if (asciiLower(c) == last) {
      size_t i = 0;
      while (i + 1 < n && asciiLower(haystack[pos + i]) == asciiLower(needle_[i])) ++i;
      if (i + 1 >= n) return true;
    }
    pos += skip_[static_cast<unsigned char>(c)];
  }
  return false;
}

bool isAsciiAlnumOnly(const std::string& s) {
  for (char c : s) {
    if (!isAsciiAlpha(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string trimBlanks(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  // Empty text gives no parts at all, while "a,,b" split on "," gives "a", "", "b", and a trailing
  // separator gives a trailing empty part.
  if (text.empty()) return parts;
  if (sep.empty()) {
    parts.push_back(text);
    return parts;
  }
  size_t start = 0;
  while (true) {
    const size_t pos = text.find(sep, start);
    if (pos == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text keeps a replacement that contains `from` from being
    // rescanned, so replacing "a" with "aa" still ends.
    pos += to.size();
  }
  return text;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace zv
