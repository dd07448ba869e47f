/*
 * Formats a DateTime the way VB's Format and CStr do on an en-US system. FormatDate first turns
 * the pattern into a token list with tokenizeFormat. It then scans that list once to see whether
 * an AM/PM or A/P token makes every hour 12-hour, and finally renders each token from the DateTime
 * fields. The fixed forms from shortDate, longDate and longTime serve both the ddddd, dddddd and
 * ttttt tokens and CStrDate. Day-of-year and week numbers come from DateDiffDays counted from
 * January 1 of the same year.
 */
#include "util/vb_format.h"

#include <cstdio>
#include <vector>

#include "util/text.h"
#include "util/vb_dates.h"

namespace zv {
namespace {

const char* const kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Indexing with weekday(t) - 1 relies on weekday returning 1 for Sunday through 7 for Saturday,
// which is the table's order.
std::string weekdayName(const DateTime& t) { return kWeekdayNames[weekday(t) - 1]; }

// ---- Format ----

std::string number(int value, int width) {
  char buf[32];
  // "%0*d" pads with zeros up to width but never cuts: number(7, 2) is "07", and number(2026, 2)
  // stays "2026".
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Hour 0 gives 12, 12 stays 12, and 13 gives 1.
int hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

std::string shortDate(const DateTime& t) {
  // Month and day are unpadded and the year has four digits: 2026-03-05 gives "3/5/2026", and year
  // 100 gives "0100".
  return std::to_string(t.month) + "/" + std::to_string(t.day) + "/" + number(t.year, 4);
}

std::string longDate(const DateTime& t) {
  // Gives the weekday name, the month name, the unpadded day and the four-digit year.
  return weekdayName(t) + ", " + monthName(t.month) + " " + std::to_string(t.day) + ", " +
         number(t.year, 4);
}

std::string longTime(const DateTime& t) {
  // 09:04:07 gives "9:04:07 AM". The hour is unpadded in 12-hour form, while minutes and seconds
  // take two digits.
  return std::to_string(hour12(t.hour)) + ":" + number(t.minute, 2) + ":" + number(t.second, 2) +
         (t.hour < 12 ? " AM" : " PM");
}

// Only the characters of s are lowered, so word must be written in lowercase. The match fails if s
// ends before word does.
bool matchesNoCase(const std::string& s, size_t at, const char* word) {
  for (size_t k = 0; word[k] != 0; ++k) {
    if (at + k >= s.size() || asciiLower(s[at + k]) != word[k]) return false;
  }
  return true;
}

// One unit of a pattern. kind picks the rendering in FormatDate, and width and lower carry the run
// length and the case.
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

// Counts equal letters from at, ignoring case, so "dDd" gives 3. The result is at least 1 whenever
// at is inside s.
size_t runLength(const std::string& s, size_t at) {
  size_t k = at;
  while (k < s.size() && asciiLower(s[k]) == asciiLower(s[at])) ++k;
  return k - at;
}

// Reads the pattern left to right. Each letter kind takes at most a capped part of its run, and
// the rest of the run starts a new token: seven d's give kLongDate and then a kDay of width 1.
std::vector<FormatToken> tokenizeFormat(const std::string& pattern) {
  std::vector<FormatToken> tokens;
  // Adjacent literal text merges into one token, so quoted text and separators next to it combine.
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
    // Quoted text is copied verbatim up to the closing quote. An unclosed quote takes the rest of
    // the pattern.
    if (c == '"') {
      const size_t close = pattern.find('"', i + 1);
      literal(
          pattern.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1));
      i = close == std::string::npos ? pattern.size() : close + 1;
      continue;
    }
    // A backslash copies the next character. A trailing backslash emits nothing, and i += 2 ends
    // the loop.
    if (c == '\\') {
      if (i + 1 < pattern.size()) literal(pattern.substr(i + 1, 1));
      i += 2;
      continue;
    }
    // The case of the first letter decides lowercase for AM/PM and A/P, while "ampm" always prints
    // uppercase. Every a-token, and a literal a, clears afterHour.
    if (lc == 'a') {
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
    switch (lc) {
      case 'd':
        // The run decides the form: 1 or 2 d's give the day number, 3 the short weekday name, 4
        // the full name, 5 the short date and 6 the long date.
        take = run < 6 ? run : 6;
        if (take <= 2)
          add(FormatToken::kDay, static_cast<int>(take));
        else if (take <= 4)
          add(FormatToken::kDayName, static_cast<int>(take));
        else
          add(take == 5 ? FormatToken::kShortDate : FormatToken::kLongDate, 0);
        break;
      case 'm':
        // One or two m's give the minute right after an hour token and the month otherwise. Three
        // or four give the month name.
        take = run < 4 ? run : 4;
        if (take <= 2) {
          add(afterHour ? FormatToken::kMinute : FormatToken::kMonth, static_cast<int>(take));
        } else {
          add(FormatToken::kMonthName, static_cast<int>(take));
        }
        break;
      case 'y':
        // "yyy" takes 2 as a two-digit year, and the leftover y then becomes a day of year.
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
        // A single w gives the weekday number and two give the week of the year. Width is unused
        // here.
        add(take == 1 ? FormatToken::kWeekday : FormatToken::kWeekOfYear, 0);
        break;
      case 'q':
        // q and c take one character each (take stays 1), so "qq" prints the quarter twice.
        add(FormatToken::kQuarter, 0);
        break;
      case 'c':
        add(FormatToken::kGeneral, 0);
        break;
      case 't':
        // Only a run of five or more t's is the long time. A shorter run emits one literal t per
        // step.
        if (run >= 5) {
          take = 5;
          add(FormatToken::kLongTime, 0);
        } else {
          literal(std::string(1, c));
        }
        break;
      // The continue skips the afterHour update, so separators keep an hour's effect: in "h:mm"
      // the mm is still the minute.
      default:
        literal(std::string(1, c));
        ++i;
        continue;
    }
    // Any non-literal token other than h clears afterHour: in "h d m" the m is the month.
    afterHour = hour;
    i += take;
  }
  return tokens;
}

}  // namespace

std::string FormatDate(const DateTime& t, const std::string& pattern) {
  // An empty pattern gives CStrDate(t).
  if (pattern.empty()) return CStrDate(t);
  const std::vector<FormatToken> tokens = tokenizeFormat(pattern);
  // twelveHour applies to every hour token, whether the AM/PM comes before it or after it.
  bool twelveHour = false;
  for (const FormatToken& tok : tokens) {
    if (tok.kind == FormatToken::kAmPm || tok.kind == FormatToken::kAP) twelveHour = true;
  }
  // The month name is looked up only for months 1 to 12. Any other month gives empty text.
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
        // Width 3 keeps the first three letters of the name, and width 4 keeps the full name.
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
        // Adding Jan 1's weekday minus 1 aligns the count to Sunday-started weeks. In 2026, Jan 1
        // is weekday 5. Jan 3 gives (2+4)/7+1 = 1, and Sunday Jan 4 gives (3+4)/7+1 = 2.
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
        // Months 1 to 3 give 1 and months 4 to 6 give 2, since (4+2)/3 = 2.
        out += std::to_string((t.month + 2) / 3);
        break;
      case FormatToken::kDayOfYear:
        // January 1 differs by 0 days, so it is day 1.
        out += std::to_string(DateDiffDays(makeDate(t.year, 1, 1), t) + 1);
        break;
      case FormatToken::kYear:
        // Width 2 uses the year mod 100 padded to two digits: 2005 gives "05".
        out += tok.width == 4 ? number(t.year, 4) : number(t.year % 100, 2);
        break;
      case FormatToken::kHour:
        // With an AM/PM token, 13:00 under "hh" gives "01". Without one it gives "13".
        out += number(twelveHour ? hour12(t.hour) : t.hour, tok.width);
        break;
      case FormatToken::kSecond:
        out += number(t.second, tok.width);
        break;
      case FormatToken::kAmPm: {
        // Hours 0 to 11 are AM, and lower chooses the case.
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

std::string CStrDate(const DateTime& t) {
  // Day 0 takes precedence over midnight, so 1899-12-30 00:00:00 gives "12:00:00 AM" rather than a
  // date.
  const bool dayZero = t.year == 1899 && t.month == 12 && t.day == 30;
  const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0;
  if (dayZero) return longTime(t);
  if (midnight) return shortDate(t);
  return shortDate(t) + " " + longTime(t);
}
}  // namespace zv
