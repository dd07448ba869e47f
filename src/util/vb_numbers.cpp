/*
 * Converts text and doubles to numbers the way VB does on en-US. CDbl, the text forms of CInt and
 * CLng, IsNumeric and CBool all call parseLocaleNumber. That function checks the layout and builds
 * a bare decimal string, which decimalValue converts with from_chars. The kOk, kNotNumber and
 * kOverflow status it returns is mapped by each caller to a value or an error. Val uses its own
 * lenient scanner and a hex/octal branch but shares decimalValue. CInt and CLng round half to even
 * before checking the range.
 */
#include "util/vb_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/errors.h"
#include "util/text.h"

namespace zv {
namespace {

// Being [[noreturn]] lets CDbl and CBool end on raise without a return.
[[noreturn]] void raise(int number) { throw RuntimeError(number); }

bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum class NumberStatus { kOk, kNotNumber, kOverflow };

// Whether a decimal text ("123.45e-6", no sign) that does not fit a double is too large
// rather than too small.
bool exceedsDouble(const std::string& digits) {
  // Compares the decimal magnitude with zero. The magnitude is the count of whole digits after
  // leading zeros, or minus the count of leading fraction zeros, plus the exponent. "12e400" gives
  // 2+400 > 0, so too large. "0.001e-400" gives -2-400, so too small. An all-zero mantissa gives
  // false.
  const size_t e = digits.find('e');
  const std::string mantissa = digits.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string::npos) {
    size_t i = e + 1;
    const bool negative = i < digits.size() && digits[i] == '-';
    if (negative) ++i;
    // Stops accumulating once the exponent reaches a million, so a long digit string cannot
    // overflow int64.
    for (; i < digits.size() && exponent < 1000000; ++i)
      exponent = exponent * 10 + (digits[i] - '0');
    if (negative) exponent = -exponent;
  }
  const size_t dot = mantissa.find('.');
  const std::string whole = mantissa.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
  int64_t magnitude = 0;
  const size_t firstWhole = whole.find_first_not_of('0');
  if (firstWhole != std::string::npos) {
    magnitude = static_cast<int64_t>(whole.size() - firstWhole);
  } else {
    const size_t firstFraction = fraction.find_first_not_of('0');
    if (firstFraction == std::string::npos) return false;
    magnitude = -static_cast<int64_t>(firstFraction);
  }
  return magnitude + exponent > 0;
}

// from_chars, because strtod follows the C locale's decimal point.
NumberStatus decimalValue(const std::string& digits, bool negative, double& out) {
  double value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports both overflow and underflow as out of range. Underflow becomes 0, so
  // "1e-400" reads as 0.
  if (result.ec == std::errc::result_out_of_range) {
    if (exceedsDouble(digits)) return NumberStatus::kOverflow;
    value = 0;
  } else if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
    return NumberStatus::kNotNumber;
  }
  if (std::isinf(value)) return NumberStatus::kOverflow;
  // A negative zero is avoided: "-0" gives 0.
  out = negative && value != 0 ? -value : value;
  return NumberStatus::kOk;
}

// Keeps neither sign nor commas in digits. " -1,234.5e2 " gives digits "1234.5e2" and the value
// -123450. Anything left after the trailing blanks makes the text not a number.
NumberStatus parseLocaleNumber(const std::string& text, double& out) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && isSpaceChar(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  bool anyDigit = false;
  for (; i < n; ++i) {
    if (isAsciiDigit(text[i])) {
      digits += text[i];
      anyDigit = true;
    } else if (!(text[i] == ',' && anyDigit)) {
      break;
    }
  }
  if (i < n && text[i] == '.') {
    digits += text[i++];
    for (; i < n && isAsciiDigit(text[i]); ++i) {
      digits += text[i];
      anyDigit = true;
    }
  }
  // Text with no digit, such as "", "+", "." or ",", is not a number.
  if (!anyDigit) return NumberStatus::kNotNumber;
  // A d exponent becomes e. The exponent needs at least one digit, so "1e" is not a number.
  if (i < n && (asciiLower(text[i]) == 'e' || asciiLower(text[i]) == 'd')) {
    digits += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') digits += '-';
      ++i;
    }
    const size_t start = i;
    for (; i < n && isAsciiDigit(text[i]); ++i) digits += text[i];
    if (i == start) return NumberStatus::kNotNumber;
  }
  while (i < n && isSpaceChar(text[i])) ++i;
  if (i != n) return NumberStatus::kNotNumber;
  return decimalValue(digits, negative, out);
}

// An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2. A NaN
// comes out as NaN.
double roundHalfEven(double v) {
  const double lower = std::floor(v);
  const double diff = v - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

}  // namespace

int16_t CInt(double value) {
  const double r = roundHalfEven(value);
  // The negated comparison also rejects NaN. 32767.5 rounds to 32768 and raises 6.
  if (!(r >= -32768.0 && r <= 32767.0)) raise(err::kOverflow);
  return static_cast<int16_t>(r);
}

int32_t CLng(double value) {
  const double r = roundHalfEven(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) raise(err::kOverflow);
  return static_cast<int32_t>(r);
}

// Goes through CDbl, so its 13 and 6 apply before rounding: "2.5" gives 2.
int16_t CInt(const std::string& text) { return CInt(CDbl(text)); }
int32_t CLng(const std::string& text) { return CLng(CDbl(text)); }

double CDbl(const std::string& text) {
  double value = 0;
  switch (parseLocaleNumber(text, value)) {
    case NumberStatus::kOk:
      return value;
    case NumberStatus::kOverflow:
      raise(err::kOverflow);
    case NumberStatus::kNotNumber:
      break;
  }
  raise(err::kTypeMismatch);
}

// Overflow still counts as numeric: "1e400" is true here, though CDbl raises 6 on it.
bool IsNumeric(const std::string& text) {
  double value = 0;
  return parseLocaleNumber(text, value) != NumberStatus::kNotNumber;
}

double Val(const std::string& text) {
  std::string s;
  for (char c : text) {
    // A carriage return is kept, so it stops the scan: "1 2 3" gives 123, while "1\r2" gives 1.
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  const size_t n = s.size();
  size_t i = 0;
  if (n >= 2 && s[0] == '&') {
    const char base = asciiLower(s[1]);
    // Any letter other than H or O after & gives 0. "&" alone skips this branch and yields 0
    // below.
    if (base != 'h' && base != 'o') return 0;
    // Wraps like VB's own literals: at most 32 bits, and 16 when the value fits in them.
    uint32_t value = 0;
    for (i = 2; i < n; ++i) {
      const char c = asciiLower(s[i]);
      int digit = -1;
      if (isAsciiDigit(c))
        digit = c - '0';
      else if (base == 'h' && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      if (digit < 0 || (base == 'o' && digit > 7)) break;
      // Longer inputs wrap modulo 2^32.
      value = value * (base == 'h' ? 16u : 8u) + static_cast<uint32_t>(digit);
    }
    // Up to 0xFFFF the value is read as a 16-bit Integer: &H8000 gives -32768. &H10000 gives
    // 65536, and &HFFFFFFFF gives -1 as a Long.
    if (value <= 0xFFFF) return static_cast<int16_t>(static_cast<uint16_t>(value));
    return static_cast<int32_t>(value);
  }
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;
  for (; i < n && isAsciiDigit(s[i]); ++i) digits += s[i];
  if (i < n && s[i] == '.') {
    digits += s[i++];
    for (; i < n && isAsciiDigit(s[i]); ++i) digits += s[i];
  }
  // A lone sign or dot gives 0.
  if (digits.empty() || digits == ".") return 0;
  // The exponent is read only if a character follows the letter. Without digits it is dropped:
  // "2e+" gives 2.
  if (i + 1 < n && (asciiLower(s[i]) == 'e' || asciiLower(s[i]) == 'd')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (s[j] == '+' || s[j] == '-') {
      if (s[j] == '-') exponent += '-';
      ++j;
    }
    const size_t start = j;
    for (; j < n && isAsciiDigit(s[j]); ++j) exponent += s[j];
    if (j > start) digits += exponent;
  }
  double value = 0;
  // Overflow gives an infinity with the text's sign instead of raising. Underflow already came
  // back as 0.
  if (decimalValue(digits, negative, value) == NumberStatus::kOverflow) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

bool CBool(const std::string& text) {
  // The words are checked before any number parsing.
  if (equalsNoCase(text, "True") || equalsNoCase(text, "#TRUE#")) return true;
  if (equalsNoCase(text, "False") || equalsNoCase(text, "#FALSE#")) return false;
  double value = 0;
  switch (parseLocaleNumber(text, value)) {
    case NumberStatus::kOk:
      return value != 0;
    case NumberStatus::kOverflow:
      // An overflowing number is nonzero, so it is True.
      return true;
    case NumberStatus::kNotNumber:
      break;
  }
  raise(err::kTypeMismatch);
}

std::string CStrBool(bool value) { return value ? "True" : "False"; }
}  // namespace zv
