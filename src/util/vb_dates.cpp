/*
 * Parses date and time text into DateTime and performs VB's date arithmetic. parseDate tokenizes
 * with tokenizeDate, claims one time span (either a clock run or an hour with AM/PM), then passes
 * the other numbers and month names to resolveDate, which settles their order. CDate raises type
 * mismatch wherever IsDate returns false. DateSerial, DateAddMonths and FromOADate raise when a
 * result leaves years 100 to 9999, and the OA conversions count days from 30 Dec 1899.
 */
#include "util/vb_dates.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "util/errors.h"
#include "util/text.h"
#include "util/vb_numbers.h"

namespace zv {
namespace {

[[noreturn]] void raise(int number) { throw RuntimeError(number); }

// Rounds the quotient down rather than toward zero: for -1 and 12, q is 0 with remainder -1 and
// differing signs, so the result is -1.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Two-digit years pivot at 30: 29 gives 2029, 30 gives 1930, and 100 or more is left alone.
int windowYear(int year) { return year < 30 ? 2000 + year : year < 100 ? 1900 + year : year; }

const int64_t kDayZero = daysFromCivil(1899, 12, 30);

bool inDateRange(int64_t year) { return year >= 100 && year <= 9999; }

// Accepts a full or three-letter month name compared in lower case; 0 means no month.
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

// Emits one kSpace for each run of blanks. Numbers of ten or more digits fail, as does any
// character outside digits, letters, blanks and "/-.:,", and so does blank-only text.
bool tokenizeDate(const std::string& text, std::vector<DateToken>& tokens) {
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      tokens.push_back(DateToken(DateToken::kSpace));
    } else if (isAsciiDigit(c)) {
      DateToken t(DateToken::kNumber);
      for (; i < text.size() && isAsciiDigit(text[i]); ++i) {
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
  if (!tokens.empty() && tokens.front().kind == DateToken::kSpace) tokens.erase(tokens.begin());
  return !tokens.empty();
}

bool isAmPm(const DateToken& t) {
  return t.kind == DateToken::kWord && (t.word == "am" || t.word == "pm");
}

bool isSeparator(const DateToken& t, char c) {
  return t.kind == DateToken::kSeparator && t.separator == c;
}

struct DatePart {
  int month = 0;  // set when the part is a month name
  int value = 0;
  int digits = 0;
};

// Leaves out unchanged on an invalid date, so resolveDate can try the swapped order next.
bool setDate(int year, int month, int day, DateTime& out) {
  if (!isValidDate(year, month, day)) return false;
  out.year = year;
  out.month = month;
  out.day = day;
  return true;
}

// A leading number that cannot be a month or day is the year (ISO order).
bool looksLikeYear(const DatePart& p) { return p.digits >= 3 || p.value > 31; }

// With two parts the year is currentYear. Three numbers read year-month-day when the first
// looksLikeYear and month-day-year otherwise, and day-month is tried whenever month-day is
// invalid: "25/12/03" fails as month 25 and then gives 25 Dec 2003.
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
  // The first number followed by ':' or '.' opens a clock run of two or three numbers that share
  // that separator with nothing between them; a lone "10:" fails the whole text.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (tokens[i].kind != DateToken::kNumber) continue;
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
  if (timeStart == n) {
    // When there is no clock run, an hour followed by AM/PM, optionally with one blank between,
    // serves as the time.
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
    size_t k = timeEnd < n && tokens[timeEnd].kind == DateToken::kSpace ? timeEnd + 1 : timeEnd;
    if (k < n && isAmPm(tokens[k])) {
      pm = tokens[k].word == "pm";
      am = !pm;
      timeEnd = k + 1;
    }
    // The time span must be bounded by blanks or by the ends of the text.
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
      // Separators may sit only between date parts, at most one per gap, and never ':' or '.'.
      if (t.separator == ':' || t.separator == '.' || parts.empty()) return false;
      if (++pendingSeparators > 1) return false;
      continue;
    }
    DatePart p;
    if (t.kind == DateToken::kWord) {
      p.month = monthFromWord(t.word);
      if (p.month == 0) return false;
    } else {
      p.value = t.value;
      p.digits = t.digits;
    }
    parts.push_back(p);
    pendingSeparators = 0;
  }
  if (pendingSeparators > 0) return false;

  DateTime result;
  // A time-only text keeps the date fields that DateTime starts with.
  if (!parts.empty() && !resolveDate(parts, currentYear, result)) return false;
  if (parts.empty() && timeStart == n) return false;
  if (timeStart != n) {
    int hour = clock[0];
    const int minute = clock.size() > 1 ? clock[1] : 0;
    const int second = clock.size() > 2 ? clock[2] : 0;
    // VB ignores AM/PM on an hour that is already past noon.
    if (hour <= 12) {
      // PM adds 12 to hours 1-11, AM turns 12 into 0, and hours above 12 keep their value.
      if (pm && hour < 12) hour += 12;
      if (am && hour == 12) hour = 0;
    }
    if (hour > 23 || minute > 59 || second > 59) return false;
    result.hour = hour;
    result.minute = minute;
    result.second = second;
  }
  out = result;
  return true;
}

}  // namespace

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

// Counts minute boundaries crossed, so 10:00:59 to 10:01:00 is 1.
int64_t DateDiffMinutes(const DateTime& a, const DateTime& b) {
  return floorDiv(toSeconds(b), 60) - floorDiv(toSeconds(a), 60);
}

int64_t DateDiffDays(const DateTime& a, const DateTime& b) {
  return daysFromCivil(b.year, b.month, b.day) - daysFromCivil(a.year, a.month, a.day);
}

// Arguments outside -32768..32767 raise overflow, and out-of-range months and days roll over:
// (2003, 13, 0) becomes January 2004 and then steps back one day to 31 Dec 2003.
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

// Clamps the day to the target month, so 31 Mar plus one month is 30 Apr; the time carries over.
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

// For negative days the time fraction moves away from zero, so 29 Dec 1899 06:00 is -1.25.
double ToOADate(const DateTime& t) {
  const int64_t days = daysFromCivil(t.year, t.month, t.day) - kDayZero;
  const double time = (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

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
}  // namespace zv
