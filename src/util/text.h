#pragma once
// Text helpers over ANSI bytes. Case folding is ASCII only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string toUpper(std::string s);
std::string toLower(std::string s);
bool equalsNoCase(std::string_view a, std::string_view b);
// InStr(1, haystack, needle, vbTextCompare) > 0; an empty needle is found.
bool containsNoCase(const std::string& haystack, const std::string& needle);
// The same test with the needle prepared once, for scanning many lines.
class NoCaseSearcher {
 public:
  explicit NoCaseSearcher(std::string needle);
  bool foundIn(const std::string& haystack) const;

 private:
  std::string needle_;
  size_t skip_[256];
};
// True when every byte is an ASCII letter or digit (an empty text too): what a test against
// "[^A-Za-z0-9]" rejects nothing of.
bool isAsciiAlnumOnly(const std::string& s);
bool endsWithNoCase(const std::string& s, const std::string& suffix);
bool startsWith(const std::string& s, const std::string& prefix);

// VB Trim: blanks (spaces) only.
std::string trimBlanks(const std::string& s);
// Split(text, sep): an empty text gives no piece at all, as VB does.
std::vector<std::string> split(const std::string& text, const std::string& sep);
// Replace(text, from, to): every occurrence, left to right.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);
std::string join(const std::vector<std::string>& parts, const std::string& sep);

}  // namespace zv
