/*
 * Implements VB's conversion functions over ANSI text and a DateTime value. Numbers go through
 * parseLocaleNumber, which builds a sign-free decimal text for decimalValue; CDbl, CInt, CLng,
 * IsNumeric and CBool differ only in how they treat its three-way status, while Val does its own
 * lenient scan and uses decimalValue only for the final value. Dates go through tokenizeDate,
 * after which parseDate claims one time span and hands the remaining numbers and month names to
 * resolveDate; CDate and IsDate wrap it. FormatDate first turns a pattern into FormatTokens with
 * tokenizeFormat, then renders each token against one DateTime. Failures raise RuntimeError with
 * the err numbers, and no mutable state is shared.
 */
#include "util/vb_convert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "util/errors.h"
#include "util/text.h"

namespace zv {
namespace {

[[noreturn]] void raise(int number) { throw RuntimeError(number); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Rounds the quotient toward negative infinity, unlike C++'s truncating "/": for -7 and 2, q
// starts at -3, the remainder -1 is nonzero and the signs differ, so the result is -4.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Three outcomes let callers tell text that is no number (type mismatch) from a number too large
// for a double (overflow).
enum class NumberStatus { kOk, kNotNumber, kOverflow };

// Whether a decimal text ("123.45e-6", no sign) that does not fit a double is too large
// rather than too small.
bool exceedsDouble(const std::string& digits) {
  // Adds the decimal position of the first significant digit to the exponent and tests the sum
  // against zero: "123.4e5" has magnitude 3 and gives 8, too large, while "0.00012e-400" has
  // magnitude -3 and gives -403, too small.
  const size_t e = digits.find('e');
  const std::string mantissa = digits.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string::npos) {
    size_t i = e + 1;
    const bool negative = i < digits.size() && digits[i] == '-';
    if (negative) ++i;
    // Stopping once the exponent reaches a million keeps exponent * 10 from overflowing int64; an
    // exponent that large is far outside double range either way.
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
    // An all-zero mantissa is zero whatever the exponent, so it is never too large.
    if (firstFraction == std::string::npos) return false;
    magnitude = -static_cast<int64_t>(firstFraction);
  }
  return magnitude + exponent > 0;
}

// from_chars, because strtod follows the C locale's decimal point.
NumberStatus decimalValue(const std::string& digits, bool negative, double& out) {
  double value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports out-of-range for both overflow and underflow; exceedsDouble tells them
  // apart, and an underflow becomes zero, so "1e-400" gives 0 while "1e400" gives kOverflow.
  if (result.ec == std::errc::result_out_of_range) {
    if (exceedsDouble(digits)) return NumberStatus::kOverflow;
    value = 0;
  } else if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
    return NumberStatus::kNotNumber;
  }
  if (std::isinf(value)) return NumberStatus::kOverflow;
  // The sign was stripped earlier because from_chars accepts no leading '+'; it is put back only
  // on a nonzero value, so "-0" gives positive zero.
  out = negative && value != 0 ? -value : value;
  return NumberStatus::kOk;
}

// Accepts optional blanks, one sign, digits with any commas after the first digit, an optional "."
// fraction, an optional exponent marked e or d with its own sign and at least one digit, and
// trailing blanks. Commas and the sign are left out of digits, so " -1,234.5D-3 " reaches
// decimalValue as "1234.5e-3" with negative set.
NumberStatus parseLocaleNumber(const std::string& text, double& out) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && isSpaceChar(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  bool anyDigit = false;
  for (; i < n; ++i) {
    if (isDigit(text[i])) {
      digits += text[i];
      anyDigit = true;
    } else if (!(text[i] == ',' && anyDigit)) {
      break;
    }
  }
  if (i < n && text[i] == '.') {
    digits += text[i++];
    for (; i < n && isDigit(text[i]); ++i) {
      digits += text[i];
      anyDigit = true;
    }
  }
  // An empty text, a lone sign or a lone "." has no digit.
  if (!anyDigit) return NumberStatus::kNotNumber;
  if (i < n && (asciiLower(text[i]) == 'e' || asciiLower(text[i]) == 'd')) {
    digits += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') digits += '-';
      ++i;
    }
    const size_t start = i;
    for (; i < n && isDigit(text[i]); ++i) digits += text[i];
    // An exponent marker needs digits after it, so "1e" and "1e+" are not numbers.
    if (i == start) return NumberStatus::kNotNumber;
  }
  while (i < n && isSpaceChar(text[i])) ++i;
  if (i != n) return NumberStatus::kNotNumber;
  return decimalValue(digits, negative, out);
}

// Rounds a tie to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2 (floor -3, diff
// 0.5, fmod(-3, 2) is -1, so lower + 1).
double roundHalfEven(double v) {
  const double lower = std::floor(v);
  const double diff = v - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// ---- dates ----

int windowYear(int year) { return year < 30 ? 2000 + year : year < 100 ? 1900 + year : year; }

// Day number of 30 Dec 1899, the day that an OA date of 0 stands for; ToOADate counts days from
// it.
const int64_t kDayZero = daysFromCivil(1899, 12, 30);

// The only years a result may carry; DateSerial, DateAddMonths and FromOADate raise outside them.
bool inDateRange(int64_t year) { return year >= 100 && year <= 9999; }

const char* const kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// The table is indexed by weekday(t) - 1, so a weekday of 1 maps to Sunday and 7 to Saturday.
std::string weekdayName(const DateTime& t) { return kWeekdayNames[weekday(t) - 1]; }

// Compares a lower-cased word with each full month name from monthName and with its first three
// letters, so "jan" and "january" give 1 while "sept" gives 0, meaning no month.
int monthFromWord(const std::string& lowerWord) {
  for (int m = 1; m <= 12; ++m) {
    const std::string name = toLower(monthName(m));
    if (lowerWord == name || lowerWord == name.substr(0, 3)) return m;
  }
  return 0;
}

struct DateToken {
  enum Kind { kNumber, kWord, kSeparator, kSpace };
  explicit DateToken(Kind k) : kind(k) {}
  Kind kind;
  char separator = 0;
  int value = 0;
  int digits = 0;
  std::string word;  // lower case
};

// Splits the text into numbers, lower-case words, single separator characters and one kSpace per
// run of blanks or tabs. Any other character fails, and so does a number of ten or more digits,
// which keeps value within int. Text that is empty or blank only also fails.
bool tokenizeDate(const std::string& text, std::vector<DateToken>& tokens) {
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      tokens.push_back(DateToken(DateToken::kSpace));
    } else if (isDigit(c)) {
      DateToken t(DateToken::kNumber);
      for (; i < text.size() && isDigit(text[i]); ++i) {
        if (++t.digits > 9) return false;
        t.value = t.value * 10 + (text[i] - '0');
      }
      tokens.push_back(t);
    } else if (isAsciiAlpha(c)) {
      DateToken t(DateToken::kWord);
      for (; i < text.size() && isAsciiAlpha(text[i]); ++i) t.word += asciiLower(text[i]);
      tokens.push_back(t);
    } else if (c == '/' || c == '-' || c == '.' || c == ':' || c == ',') {
      DateToken t(DateToken::kSeparator);
      t.separator = c;
      tokens.push_back(t);
      ++i;
    } else {
      return false;
    }
  }
  while (!tokens.empty() && tokens.back().kind == DateToken::kSpace) tokens.pop_back();
  // Runs of blanks are already collapsed, so at most one leading kSpace can need removing.
  if (!tokens.empty() && tokens.front().kind == DateToken::kSpace) tokens.erase(tokens.begin());
  return !tokens.empty();
}

bool isAmPm(const DateToken& t) {
  return t.kind == DateToken::kWord && (t.word == "am" || t.word == "pm");
}

bool isSeparator(const DateToken& t, char c) {
  return t.kind == DateToken::kSeparator && t.separator == c;
}

// digits records how the number was written, so "0031" still counts as a year in looksLikeYear.
struct DatePart {
  int month = 0;  // set when the part is a month name
  int value = 0;
  int digits = 0;
};

// Writes nothing on an invalid date, so a failed first guess in resolveDate leaves out untouched
// for the second.
bool setDate(int year, int month, int day, DateTime& out) {
  if (!isValidDate(year, month, day)) return false;
  out.year = year;
  out.month = month;
  out.day = day;
  return true;
}

// A leading number that cannot be a month or day is the year (ISO order).
bool looksLikeYear(const DatePart& p) { return p.digits >= 3 || p.value > 31; }

// Two parts take currentYear; with two numbers, month/day is tried before day/month. With three
// parts a month name may not come last; a first part that looksLikeYear gives year-month-day,
// otherwise the year comes last. For example, 13/2/2003 fails as setDate(2003, 13, 2) and then
// gives 13 Feb 2003. One part, or more than three, fails.
bool resolveDate(const std::vector<DatePart>& parts, int currentYear, DateTime& out) {
  int names = 0;
  for (const DatePart& p : parts) names += p.month != 0 ? 1 : 0;
  if (names > 1) return false;
  if (parts.size() == 2) {
    if (currentYear == 0) return false;
    const DatePart& a = parts[0];
    const DatePart& b = parts[1];
    if (a.month != 0) return setDate(currentYear, a.month, b.value, out);
    if (b.month != 0) return setDate(currentYear, b.month, a.value, out);
    return setDate(currentYear, a.value, b.value, out) ||
           setDate(currentYear, b.value, a.value, out);
  }
  if (parts.size() != 3) return false;
  const DatePart& a = parts[0];
  const DatePart& b = parts[1];
  const DatePart& c = parts[2];
  if (c.month != 0) return false;
  if (a.month != 0) return setDate(windowYear(c.value), a.month, b.value, out);
  if (b.month != 0) {
    // "2003 Jan 2" reads the year first, and "2 Jan 2003" reads the day first.
    if (looksLikeYear(a)) return setDate(windowYear(a.value), b.month, c.value, out);
    return setDate(windowYear(c.value), b.month, a.value, out);
  }
  if (looksLikeYear(a)) {
    const int year = windowYear(a.value);
    return setDate(year, b.value, c.value, out) || setDate(year, c.value, b.value, out);
  }
  const int year = windowYear(c.value);
  return setDate(year, a.value, b.value, out) || setDate(year, b.value, a.value, out);
}

// currentYear 0: a date without a year is not accepted.
bool parseDate(const std::string& text, int currentYear, DateTime& out) {
  std::vector<DateToken> tokens;
  if (!tokenizeDate(text, tokens)) return false;
  const size_t n = tokens.size();

  // The time: h:m[:s] or h.m[.s], or an hour followed by AM/PM.
  size_t timeStart = n;
  size_t timeEnd = n;
  std::vector<int> clock;
  // Finds the first number directly followed by ':' or '.' and collects up to three numbers joined
  // by that same separator, with no blanks between them. "10:30:15" gives {10, 30, 15}, while
  // "10:" or "10: 30" leaves one number and fails the whole text.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (tokens[i].kind != DateToken::kNumber) continue;
    // sep is used only after the next check confirms that the token is a separator.
    const char sep = tokens[i + 1].separator;
    if (!isSeparator(tokens[i + 1], ':') && !isSeparator(tokens[i + 1], '.')) continue;
    size_t j = i;
    clock.push_back(tokens[i].value);
    while (clock.size() < 3 && j + 2 < n && isSeparator(tokens[j + 1], sep) &&
           tokens[j + 2].kind == DateToken::kNumber) {
      clock.push_back(tokens[j + 2].value);
      j += 2;
    }
    if (clock.size() < 2) return false;
    timeStart = i;
    timeEnd = j + 1;
    break;
  }
  // With no clock run, a bare hour written before AM/PM, as in "3 pm" or "3pm", is the time, and
  // its minute and second become 0.
  if (timeStart == n) {
    for (size_t i = 0; i + 1 < n; ++i) {
      if (tokens[i].kind != DateToken::kNumber) continue;
      const size_t next = tokens[i + 1].kind == DateToken::kSpace ? i + 2 : i + 1;
      if (next < n && isAmPm(tokens[next])) {
        clock.push_back(tokens[i].value);
        timeStart = i;
        timeEnd = i + 1;
        break;
      }
    }
  }
  bool pm = false;
  bool am = false;
  if (timeStart != n) {
    // An AM/PM after the clock run, with or without one blank between, joins the time span so that
    // the date scan skips it.
    size_t k = timeEnd < n && tokens[timeEnd].kind == DateToken::kSpace ? timeEnd + 1 : timeEnd;
    if (k < n && isAmPm(tokens[k])) {
      pm = tokens[k].word == "pm";
      am = !pm;
      timeEnd = k + 1;
    }
    // The time must stand apart from the date: "2003-10:30" fails because a separator touches it.
    if (timeStart > 0 && tokens[timeStart - 1].kind != DateToken::kSpace) return false;
    if (timeEnd < n && tokens[timeEnd].kind != DateToken::kSpace) return false;
  }

  // The date: up to three numbers or month names, each pair apart by blanks and at most one
  // of "/", "-", ",".
  std::vector<DatePart> parts;
  int pendingSeparators = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i >= timeStart && i < timeEnd) continue;
    const DateToken& t = tokens[i];
    if (t.kind == DateToken::kSpace) continue;
    if (t.kind == DateToken::kSeparator) {
      // A separator may not open the date, follow another separator, or be ':' or '.' outside the
      // time, so "/1/2" and "1//2" fail.
      if (t.separator == ':' || t.separator == '.' || parts.empty()) return false;
      if (++pendingSeparators > 1) return false;
      continue;
    }
    DatePart p;
    if (t.kind == DateToken::kWord) {
      // Any word that is not a month name fails here, including an AM/PM that does not follow a
      // time.
      p.month = monthFromWord(t.word);
      if (p.month == 0) return false;
    } else {
      p.value = t.value;
      p.digits = t.digits;
    }
    parts.push_back(p);
    pendingSeparators = 0;
  }
  // A trailing separator, as in "1/2/", fails.
  if (pendingSeparators > 0) return false;

  DateTime result;
  // A time alone keeps the date fields DateTime starts with; text with neither a date nor a time
  // fails.
  if (!parts.empty() && !resolveDate(parts, currentYear, result)) return false;
  if (parts.empty() && timeStart == n) return false;
  if (timeStart != n) {
    int hour = clock[0];
    const int minute = clock.size() > 1 ? clock[1] : 0;
    const int second = clock.size() > 2 ? clock[2] : 0;
    // VB ignores AM/PM on an hour that is already past noon.
    if (hour <= 12) {
      // "3 pm" gives 15, "12 am" gives 0, "12 pm" stays 12, and "15 am" stays 15.
      if (pm && hour < 12) hour += 12;
      if (am && hour == 12) hour = 0;
    }
    // The range is checked after the AM/PM shift, so "25:00" and "10:60" fail.
    if (hour > 23 || minute > 59 || second > 59) return false;
    result.hour = hour;
    result.minute = minute;
    result.second = second;
  }
  out = result;
  return true;
}

// ---- Format ----

std::string number(int value, int width) {
  // Zero-pads to width digits with "%0*d": 5 at width 2 is "05", and at width 1 is "5".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Hours 0 and 12 both show as 12, and 13 shows as 1.
int hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

// Month and day are unpadded and the year has four digits: 2 Jan 2003 gives "1/2/2003".
std::string shortDate(const DateTime& t) {
  return std::to_string(t.month) + "/" + std::to_string(t.day) + "/" + number(t.year, 4);
}

std::string longDate(const DateTime& t) {
  return weekdayName(t) + ", " + monthName(t.month) + " " + std::to_string(t.day) + ", " +
         number(t.year, 4);
}

// Uses a twelve-hour clock with padded minute and second: 13:05:09 gives "1:05:09 PM".
std::string longTime(const DateTime& t) {
  return std::to_string(hour12(t.hour)) + ":" + number(t.minute, 2) + ":" + number(t.second, 2) +
         (t.hour < 12 ? " AM" : " PM");
}

// word must be lower case, since only the text side is folded; running past the end of s counts as
// no match.
bool matchesNoCase(const std::string& s, size_t at, const char* word) {
  for (size_t k = 0; word[k] != 0; ++k) {
    if (at + k >= s.size() || asciiLower(s[at + k]) != word[k]) return false;
  }
  return true;
}

struct FormatToken {
  enum Kind {
    kLiteral,
    kDay,
    kDayName,
    kShortDate,
    kLongDate,
    kWeekday,
    kWeekOfYear,
    kMonth,
    kMonthName,
    kMinute,
    kQuarter,
    kDayOfYear,
    kYear,
    kHour,
    kSecond,
    kAmPm,
    kAP,
    kLongTime,
    kGeneral,
  };
  explicit FormatToken(Kind k) : kind(k) {}
  Kind kind;
  int width = 1;       // 1 or 2 digits; 3 or 4 letters for names; 2 or 4 for years
  bool lower = false;  // am/pm, a/p
  std::string text;    // literal
};

// Counts the letters equal to s[at], ignoring case, starting at at: "MMmmh" from 0 gives 4.
size_t runLength(const std::string& s, size_t at) {
  size_t k = at;
  while (k < s.size() && asciiLower(s[k]) == asciiLower(s[at])) ++k;
  return k - at;
}

// Adjacent literal text merges into one token. Quoted text is literal up to the next quote, or to
// the end if unclosed; a backslash makes the next character literal and is dropped at the end.
// Letter runs longer than one token are split, so "ddddddd" gives a long date and then a day, and
// "yyy" gives a two-digit year and then a day of year.
std::vector<FormatToken> tokenizeFormat(const std::string& pattern) {
  std::vector<FormatToken> tokens;
  auto literal = [&tokens](const std::string& text) {
    if (!tokens.empty() && tokens.back().kind == FormatToken::kLiteral) {
      tokens.back().text += text;
    } else {
      FormatToken t(FormatToken::kLiteral);
      t.text = text;
      tokens.push_back(t);
    }
  };
  auto add = [&tokens](FormatToken::Kind kind, int width, bool lower = false) {
    FormatToken t(kind);
    t.width = width;
    t.lower = lower;
    tokens.push_back(t);
  };
  // m and mm mean the minute right after an hour token, separators in between or not.
  bool afterHour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const char lc = asciiLower(c);
    if (c == '"') {
      const size_t close = pattern.find('"', i + 1);
      literal(
          pattern.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1));
      i = close == std::string::npos ? pattern.size() : close + 1;
      continue;
    }
    if (c == '\\') {
      if (i + 1 < pattern.size()) literal(pattern.substr(i + 1, 1));
      i += 2;
      continue;
    }
    if (lc == 'a') {
      // Only the first letter's case decides lower-case output, so "am/PM" prints am or pm, while
      // "ampm" always prints upper case.
      const bool lower = c == 'a';
      if (matchesNoCase(pattern, i, "am/pm")) {
        add(FormatToken::kAmPm, 0, lower);
        i += 5;
      } else if (matchesNoCase(pattern, i, "a/p")) {
        add(FormatToken::kAP, 0, lower);
        i += 3;
      } else if (matchesNoCase(pattern, i, "ampm")) {
        add(FormatToken::kAmPm, 0, false);
        i += 4;
      } else {
        literal(std::string(1, c));
        ++i;
      }
      afterHour = false;
      continue;
    }
    const size_t run = runLength(pattern, i);
    size_t take = 1;
    bool hour = false;
    // Run lengths pick the kind: d gives a day number for 1-2 letters, a weekday name for 3-4,
    // then short and long date; m gives a month or minute for 1-2 and a month name for 3-4; y
    // gives a day of year for 1 letter, a two-digit year for 2-3 and a four-digit year for 4 or
    // more; w gives a weekday number for 1 and a week of year for 2.
    switch (lc) {
      case 'd':
        take = run < 6 ? run : 6;
        if (take <= 2)
          add(FormatToken::kDay, static_cast<int>(take));
        else if (take <= 4)
          add(FormatToken::kDayName, static_cast<int>(take));
        else
          add(take == 5 ? FormatToken::kShortDate : FormatToken::kLongDate, 0);
        break;
      case 'm':
        take = run < 4 ? run : 4;
        if (take <= 2) {
          // "h:mm" and "hmm" give minutes, while "mm" after any other letter token gives a month.
          add(afterHour ? FormatToken::kMinute : FormatToken::kMonth, static_cast<int>(take));
        } else {
          add(FormatToken::kMonthName, static_cast<int>(take));
        }
        break;
      case 'y':
        take = run >= 4 ? 4 : run >= 2 ? 2 : 1;
        add(take == 1 ? FormatToken::kDayOfYear : FormatToken::kYear, static_cast<int>(take));
        break;
      case 'h':
        take = run < 2 ? run : 2;
        add(FormatToken::kHour, static_cast<int>(take));
        hour = true;
        break;
      case 'n':
        take = run < 2 ? run : 2;
        add(FormatToken::kMinute, static_cast<int>(take));
        break;
      case 's':
        take = run < 2 ? run : 2;
        add(FormatToken::kSecond, static_cast<int>(take));
        break;
      case 'w':
        take = run < 2 ? run : 2;
        add(take == 1 ? FormatToken::kWeekday : FormatToken::kWeekOfYear, 0);
        break;
      case 'q':
        add(FormatToken::kQuarter, 0);
        break;
      case 'c':
        add(FormatToken::kGeneral, 0);
        break;
      case 't':
        // Fewer than five t's stay literal, one letter at a time.
        if (run >= 5) {
          take = 5;
          add(FormatToken::kLongTime, 0);
        } else {
          literal(std::string(1, c));
        }
        break;
      // Every other character becomes a literal and, like quoted and escaped text, leaves
      // afterHour as it was.
      default:
        literal(std::string(1, c));
        ++i;
        continue;
    }
    afterHour = hour;
    i += take;
  }
  return tokens;
}

}  // namespace

// Rounds ties to even first and then applies VB's Integer range; the negated comparison also sends
// NaN to overflow. CInt(2.5) is 2, and 32767.5 rounds to 32768, which overflows.
int16_t CInt(double value) {
  const double r = roundHalfEven(value);
  if (!(r >= -32768.0 && r <= 32767.0)) raise(err::kOverflow);
  return static_cast<int16_t>(r);
}

int32_t CLng(double value) {
  const double r = roundHalfEven(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) raise(err::kOverflow);
  return static_cast<int32_t>(r);
}

// Text goes through CDbl first, so " 1,234.5 " gives 1234 after rounding the tie to even.
int16_t CInt(const std::string& text) { return CInt(CDbl(text)); }
int32_t CLng(const std::string& text) { return CLng(CDbl(text)); }

// A number too large for a double raises overflow, and any other unreadable text raises type
// mismatch.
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

// Text that overflows a double still counts as numeric.
bool IsNumeric(const std::string& text) {
  double value = 0;
  return parseLocaleNumber(text, value) != NumberStatus::kNotNumber;
}

// Reads the longest numeric prefix and never raises: blanks, tabs and line feeds are removed
// anywhere first, so "1 2 3abc" gives 123, and text without a leading number gives 0.
double Val(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  const size_t n = s.size();
  size_t i = 0;
  // "&H" and "&O" read hex or octal digits up to the first invalid one, and no digits gives 0.
  if (n >= 2 && s[0] == '&') {
    const char base = asciiLower(s[1]);
    if (base != 'h' && base != 'o') return 0;
    // Wraps like VB's own literals: at most 32 bits, and 16 when the value fits in them.
    uint32_t value = 0;
    for (i = 2; i < n; ++i) {
      const char c = asciiLower(s[i]);
      int digit = -1;
      if (isDigit(c))
        digit = c - '0';
      else if (base == 'h' && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      if (digit < 0 || (base == 'o' && digit > 7)) break;
      value = value * (base == 'h' ? 16u : 8u) + static_cast<uint32_t>(digit);
    }
    // Values up to 0xFFFF are read as 16-bit signed, so "&HFFFF" gives -1 while "&H10000" gives
    // 65536; longer digit strings wrap modulo 2^32 in the unsigned arithmetic.
    if (value <= 0xFFFF) return static_cast<int16_t>(static_cast<uint16_t>(value));
    return static_cast<int32_t>(value);
  }
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;
  for (; i < n && isDigit(s[i]); ++i) digits += s[i];
  if (i < n && s[i] == '.') {
    digits += s[i++];
    for (; i < n && isDigit(s[i]); ++i) digits += s[i];
  }
  if (digits.empty() || digits == ".") return 0;
  // A character must follow the marker, and an exponent without digits is dropped, so "2e" and
  // "2e+" give 2.
  if (i + 1 < n && (asciiLower(s[i]) == 'e' || asciiLower(s[i]) == 'd')) {
    size_t j = i + 1;
    std::string exponent = "e";
    // s[j] is in range because of the i + 1 < n test above.
    if (s[j] == '+' || s[j] == '-') {
      if (s[j] == '-') exponent += '-';
      ++j;
    }
    const size_t start = j;
    for (; j < n && isDigit(s[j]); ++j) exponent += s[j];
    if (j > start) digits += exponent;
  }
  double value = 0;
  // An overflow gives an infinity with the text's sign; a kNotNumber result leaves value at 0.
  if (decimalValue(digits, negative, value) == NumberStatus::kOverflow) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

// Accepts "True" and "False" or their "#TRUE#" and "#FALSE#" forms in any case, and otherwise a
// number, which is true when nonzero; a number too large for a double is nonzero and therefore
// true.
bool CBool(const std::string& text) {
  if (equalsNoCase(text, "True") || equalsNoCase(text, "#TRUE#")) return true;
  if (equalsNoCase(text, "False") || equalsNoCase(text, "#FALSE#")) return false;
  double value = 0;
  switch (parseLocaleNumber(text, value)) {
    case NumberStatus::kOk:
      return value != 0;
    case NumberStatus::kOverflow:
      return true;
    case NumberStatus::kNotNumber:
      break;
  }
  raise(err::kTypeMismatch);
}

std::string CStrBool(bool value) { return value ? "True" : "False"; }

// currentYear supplies the year for two-part dates such as "Jan 2"; the one-argument form passes 0
// and so rejects them.
DateTime CDate(const std::string& text, int currentYear) {
  DateTime result;
  if (!parseDate(text, currentYear, result)) raise(err::kTypeMismatch);
  return result;
}

DateTime CDate(const std::string& text) { return CDate(text, 0); }

bool IsDate(const std::string& text, int currentYear) {
  DateTime unused;
  return parseDate(text, currentYear, unused);
}

bool IsDate(const std::string& text) { return IsDate(text, 0); }

int64_t DateDiffSeconds(const DateTime& a, const DateTime& b) {
  return toSeconds(b) - toSeconds(a);
}

// Counts minute boundaries crossed rather than elapsed minutes, so 10:00:59 to 10:01:00 gives 1;
// floorDiv keeps this true for negative second counts.
int64_t DateDiffMinutes(const DateTime& a, const DateTime& b) {
  return floorDiv(toSeconds(b), 60) - floorDiv(toSeconds(a), 60);
}

// Counts calendar days only and ignores the time of day.
int64_t DateDiffDays(const DateTime& a, const DateTime& b) {
  return daysFromCivil(b.year, b.month, b.day) - daysFromCivil(a.year, a.month, a.day);
}

// Each argument must fit VB's Integer range, years 0-99 are windowed, and negative years are kept.
// A month outside 1..12 rolls the year: (2003, 14, 1) gives months = 2003*12 + 13, so y is 2004
// and m is 2. Day is an offset from the 1st, so day 0 is the last day of the previous month. Only
// the date fields are set.
DateTime DateSerial(int year, int month, int day) {
  for (int part : {year, month, day}) {
    if (part < -32768 || part > 32767) raise(err::kOverflow);
  }
  const int64_t months = static_cast<int64_t>(year >= 0 ? windowYear(year) : year) * 12 + month - 1;
  const int64_t y = floorDiv(months, 12);
  const int m = static_cast<int>(months - y * 12) + 1;
  DateTime t;
  civilFromDays(daysFromCivil(static_cast<int>(y), m, 1) + day - 1, t.year, t.month, t.day);
  if (!inDateRange(t.year)) raise(err::kInvalidCall);
  return t;
}

// Moves by whole months and clamps the day to the length of the target month: 31 Jan 2003 plus one
// month gives 28 Feb 2003. The time fields carry over unchanged.
DateTime DateAddMonths(const DateTime& t, int months) {
  const int64_t total = static_cast<int64_t>(t.year) * 12 + t.month - 1 + months;
  const int64_t y = floorDiv(total, 12);
  if (!inDateRange(y)) raise(err::kInvalidCall);
  DateTime r = t;
  r.year = static_cast<int>(y);
  r.month = static_cast<int>(total - y * 12) + 1;
  const int last = daysInMonth(r.year, r.month);
  if (r.day > last) r.day = last;
  return r;
}

// Days before 30 Dec 1899 are negative, and the time fraction then moves away from zero: 29 Dec
// 1899 06:00 gives -1 - 0.25 = -1.25.
double ToOADate(const DateTime& t) {
  const int64_t days = daysFromCivil(t.year, t.month, t.day) - kDayZero;
  const double time = (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

// The fraction is a forward time of day even for negative values: -1.25 gives days -1 and 21600
// seconds, that is 29 Dec 1899 06:00, the inverse of ToOADate. The negated range test also sends
// NaN to overflow, and seconds are rounded to nearest.
DateTime FromOADate(double value) {
  // Far beyond 1-Jan-100 .. 31-Dec-9999; keeps the casts below defined.
  if (!(std::fabs(value) < 1e7)) raise(err::kOverflow);
  const double whole = std::trunc(value);
  const int64_t days = static_cast<int64_t>(whole);
  const int64_t seconds = std::llround(std::fabs(value - whole) * 86400.0);
  const DateTime t = addSeconds(makeDate(1899, 12, 30), days * 86400 + seconds);
  if (!inDateRange(t.year)) raise(err::kOverflow);
  return t;
}

std::string FormatDate(const DateTime& t, const std::string& pattern) {
  // An empty pattern gives the same text as the general format "c".
  if (pattern.empty()) return CStrDate(t);
  const std::vector<FormatToken> tokens = tokenizeFormat(pattern);
  // An AM/PM or A/P token anywhere in the pattern switches every hour token to the twelve-hour
  // clock, even an hour token written before it.
  bool twelveHour = false;
  for (const FormatToken& tok : tokens) {
    if (tok.kind == FormatToken::kAmPm || tok.kind == FormatToken::kAP) twelveHour = true;
  }
  // A month outside 1..12 renders its name as empty text instead of calling monthName.
  const std::string month = t.month >= 1 && t.month <= 12 ? monthName(t.month) : "";
  std::string out;
  for (const FormatToken& tok : tokens) {
    switch (tok.kind) {
      case FormatToken::kLiteral:
        out += tok.text;
        break;
      case FormatToken::kDay:
        out += number(t.day, tok.width);
        break;
      case FormatToken::kDayName: {
        const std::string name = weekdayName(t);
        out += tok.width == 3 ? name.substr(0, 3) : name;
        break;
      }
      case FormatToken::kShortDate:
        out += shortDate(t);
        break;
      case FormatToken::kLongDate:
        out += longDate(t);
        break;
      case FormatToken::kWeekday:
        out += std::to_string(weekday(t));
        break;
      case FormatToken::kWeekOfYear: {
        // Weeks start on Sunday, and week 1 holds 1 Jan: when 1 Jan is a Sunday (weekday 1), 7 Jan
        // gives (6 + 0) / 7 + 1 = 1 and 8 Jan gives 2.
        const DateTime jan1 = makeDate(t.year, 1, 1);
        const int64_t dayOfYear = DateDiffDays(jan1, t);
        out += std::to_string((dayOfYear + weekday(jan1) - 1) / 7 + 1);
        break;
      }
      case FormatToken::kMonth:
        out += number(t.month, tok.width);
        break;
      case FormatToken::kMonthName:
        out += tok.width == 3 ? month.substr(0, 3) : month;
        break;
      case FormatToken::kMinute:
        out += number(t.minute, tok.width);
        break;
      case FormatToken::kQuarter:
        // Months 1-3 give 1, 4-6 give 2, and so on.
        out += std::to_string((t.month + 2) / 3);
        break;
      case FormatToken::kDayOfYear:
        out += std::to_string(DateDiffDays(makeDate(t.year, 1, 1), t) + 1);
        break;
      case FormatToken::kYear:
        // "yy" shows the year modulo 100, padded: 2003 gives "03".
        out += tok.width == 4 ? number(t.year, 4) : number(t.year % 100, 2);
        break;
      case FormatToken::kHour:
        out += number(twelveHour ? hour12(t.hour) : t.hour, tok.width);
        break;
      case FormatToken::kSecond:
        out += number(t.second, tok.width);
        break;
      case FormatToken::kAmPm: {
        const char* text = t.hour < 12 ? (tok.lower ? "am" : "AM") : (tok.lower ? "pm" : "PM");
        out += text;
        break;
      }
      case FormatToken::kAP: {
        const char letter = t.hour < 12 ? 'A' : 'P';
        out += tok.lower ? asciiLower(letter) : letter;
        break;
      }
      case FormatToken::kLongTime:
        out += longTime(t);
        break;
      case FormatToken::kGeneral:
        out += CStrDate(t);
        break;
    }
  }
  return out;
}

// 30 Dec 1899, day zero of OA dates, shows only the time, even at midnight ("12:00:00 AM"). Any
// other date at midnight shows only the date, and everything else shows both.
std::string CStrDate(const DateTime& t) {
  const bool dayZero = t.year == 1899 && t.month == 12 && t.day == 30;
  const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0;
  if (dayZero) return longTime(t);
  if (midnight) return shortDate(t);
  return shortDate(t) + " " + longTime(t);
}

}  // namespace zv
