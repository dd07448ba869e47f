/*
 * Date logic for the deployment schedule, following VB's Date rules, including their overflow and
 * type-mismatch errors. FindDeploymentWindow decides whether now falls inside a window that opened
 * today or, for a window past midnight, yesterday. It uses dayMatches to test each day against the
 * schedule type: "1" and "3" by weekday list, "2" by month dates, n-th weekday or last weekday.
 * LastScheduledWindowCalc looks back from a reference date to the most recent scheduled day and
 * prints it with the start time. Several functions rewrite their string arguments in place, which
 * callers either rely on or undo.
 */
#include "schedule/window_calendar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "util/errors.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

// Date arithmetic as VB's Date does it: leaving years 100-9999 overflows.
DateTime shiftDays(const DateTime& t, int64_t days) {
  // A result outside years 100 to 9999, such as stepping back from the first day of year 100,
  // throws overflow instead of being returned.
  const DateTime r = addDays(t, days);
  if (r.year < 100 || r.year > 9999) throw RuntimeError(err::kOverflow);
  return r;
}

std::string twoDigits(int n) {
  char buf[16];
  // Pads to at least two digits: 3 becomes "03", and larger numbers keep all their digits.
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Commas around each side make a substring search match whole items only: ",3," is found in
// ",1,3,5," but not in ",13,".
std::string wrapped(int n) { return "," + std::to_string(n) + ","; }

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Y-M-D" with digits only and a real calendar date.
std::optional<DateTime> parseIsoDate(const std::string& text) {
  // Each part must be one to four digits, checked before atoi so no part can overflow. A real
  // calendar date is then required, so "2-30" in the month and day places fails.
  const std::vector<std::string> parts = split(text, "-");
  if (parts.size() != 3) return std::nullopt;
  for (const std::string& p : parts)
    if (!allDigits(p) || p.size() > 4) return std::nullopt;
  const int y = std::atoi(parts[0].c_str());
  const int m = std::atoi(parts[1].c_str());
  const int d = std::atoi(parts[2].c_str());
  if (!isValidDate(y, m, d)) return std::nullopt;
  return makeDate(y, m, d);
}

DateTime isoDateOrMismatch(const std::string& text) {
  const std::optional<DateTime> d = parseIsoDate(text);
  if (!d) throw RuntimeError(err::kTypeMismatch);
  return *d;
}

int monthFromName(const std::string& name) {
  for (int m = 1; m <= 12; ++m) {
    const std::string full = monthName(m);
    // Accepts the full month name or its first three letters in any letter case; anything else is
    // a type mismatch.
    if (equalsNoCase(name, full) || equalsNoCase(name, full.substr(0, 3))) return m;
  }
  throw RuntimeError(err::kTypeMismatch);
}

// Days past the month's end fold onto its last day: a plain text replacement over the whole
// list, and only the first rule that applies.
std::string foldMonthEnd(const std::string& list, int lastDay) {
  struct Rule {
    int lastDay;
    const char* from;
    const char* to;
  };
  // Rules are tried in order, and only the first that applies replaces text. So in a 28-day month
  // "30,31" becomes "30,28": the rule for "31" fires and the rule for "30" is never reached.
  static const Rule kRules[] = {{30, "31", "30"}, {29, "31", "29"}, {28, "31", "28"},
                                {29, "30", "29"}, {28, "30", "28"}, {28, "29", "28"}};
  for (const Rule& r : kRules) {
    if (lastDay == r.lastDay && list.find(r.from) != std::string::npos)
      return replaceAll(list, r.from, r.to);
  }
  return list;
}

// Whether the schedule selects `day`. `weekdays` and `monthDates` are the caller's working
// texts and are rewritten as the test goes.
bool dayMatches(const DateTime& day, std::string& weekdays, const std::string& type,
                std::string& monthDates, const std::string& week,
                std::vector<CalendarError>& errors) {
  // A fifth-weekday schedule in a month with only four of them deploys on the month's last day.
  if (type == "2" && week == "5" &&
      WeekdayCountInMonth(monthName(day.month), day.year, CInt(weekdays)) != 5)
    monthDates = std::to_string(LastDayOfMonth(day));

  // After the fifth-weekday fold above, monthDates holds the month's last day, e.g. "30", and the
  // month-dates case matches only that day. The caller's monthDates keeps that value afterwards.
  std::string marker;
  // Types "1" and "3" look for the day's weekday number in the comma list. For example, weekday 3
  // against "1,3,5" searches ",3," in ",1,3,5,".
  if (type == "1" || type == "3") {
    marker = wrapped(weekday(day));
    weekdays = "," + weekdays + ",";
  } else if (type == "2" && !monthDates.empty()) {
    // Month dates take precedence over the week fields; the day of the month is looked for in the
    // folded list.
    marker = wrapped(day.day);
    weekdays = "," + foldMonthEnd(monthDates, LastDayOfMonth(day)) + ",";
  } else if (type == "2" && !week.empty() && week != "0") {
    // Another occurrence matches nothing, even a weekday text that happens to hold "100".
    if (CountInMonth(day, CInt(weekdays), errors) != CInt(week)) return false;
    // Setting weekdays to the marker itself makes the final search succeed once the occurrence
    // test has passed.
    marker = wrapped(weekday(day));
    weekdays = marker;
  } else if (type == "2" && week == "0") {
    // Steps back from the month's last day until the weekday matches; seven steps cover every
    // weekday.
    const int wanted = CInt(weekdays);
    DateTime last = makeDate(day.year, day.month, LastDayOfMonth(day));
    for (int step = 0; step < 7 && weekday(last) != wanted; ++step) last = shiftDays(last, -1);
    // If the last day is two weekdays past the wanted one, last moves back two days, and only that
    // date matches.
    if (last != dateOnly(day)) return false;
    marker = wrapped(weekday(day));
    weekdays = marker;
  }
  // Anything else leaves the marker empty: any non-empty weekday text selects every day.
  return !weekdays.empty() && weekdays.find(marker) != std::string::npos;
}

bool strictlyInside(const DeploymentWindow& w, double nowNumber) {
  // The stamps are compared as numbers with now's digits, so the window's ends themselves count as
  // outside.
  return CDbl(*w.startStamp) < nowNumber && nowNumber < CDbl(*w.endStamp);
}

std::string withoutColons(const std::string& t) { return replaceAll(t, ":", ""); }

// January steps back into December of the year before.
void stepMonthBack(std::string& year, std::string& month) {
  const int m = CInt(month);
  if (m == 1) {
    year = std::to_string(CLng(year) - 1);
    month = "12";
  } else {
    // Other months step down zero-padded, "03" to "02", so NthWeekdayBefore builds a well-formed
    // date text.
    month = twoDigits(m - 1);
  }
}

}  // namespace

DateTime atTimeOf(const DateTime& day, const std::string& timeText) {
  // Only the time of day comes from the text; the date is always that of day.
  const DateTime t = CDate(timeText);
  DateTime r = dateOnly(day);
  r.hour = t.hour;
  r.minute = t.minute;
  r.second = t.second;
  return r;
}

int LastDayOfMonth(const DateTime& date) {
  // Takes the day before the first of next month, with December rolling into January of the next
  // year; any day in April gives 30.
  const int nextYear = date.month == 12 ? date.year + 1 : date.year;
  const int nextMonth = date.month == 12 ? 1 : date.month + 1;
  return addDays(makeDate(nextYear, nextMonth, 1), -1).day;
}

int16_t CountInMonth(const DateTime& date, int weekdayNumber, std::vector<CalendarError>& errors) {
  int16_t count = 0;
  try {
    // Returns zero unless date itself falls on the weekday. Otherwise it counts occurrences from
    // the first of the month up to and including date, so a month's third such weekday gives 3.
    if (weekday(date) != weekdayNumber) return 0;
    DateTime d = makeDate(date.year, date.month, 1);
    while (weekday(d) != weekdayNumber) d = shiftDays(d, 1);
    const DateTime limit = dateOnly(date);
    while (d <= limit) {
      ++count;
      d = shiftDays(d, 7);
    }
  } catch (const RuntimeError& e) {
    // After an error the partial count is still returned, and the error is recorded under the
    // wrapper's name for the caller to log.
    errors.push_back({"GetCountInMonth", e.number(), e.description()});
  }
  return count;
}

int WeekdayCountInMonth(const std::string& name, int year, int weekdayNumber) {
  int count = 0;
  try {
    const int month = monthFromName(name);
    if (!isValidDate(year, month, 1)) throw RuntimeError(err::kTypeMismatch);
    const DateTime first = makeDate(year, month, 1);
    // The offset to the first occurrence is kept in 0..6: wanting weekday 2 when the first falls
    // on weekday 5 gives -3, plus 7 makes 4 days.
    int offset = weekdayNumber - weekday(first);
    if (offset < 0) offset += 7;
    // Steps a week at a time until the month changes, so a valid month gives 4 or 5.
    for (DateTime d = shiftDays(first, offset); d.month == month; d = shiftDays(d, 7)) ++count;
  } catch (const RuntimeError&) {
    // Silently what was counted so far; the caller treats it as "not five".
  }
  return count;
}

std::string NthWeekdayBefore(const std::string& year, const std::string& month,
                             const std::string& dayBound, int lastDay, int n, int weekdayNumber) {
  // Days from 1 to lastDay are checked, but only those strictly below bound, so a bound of "32"
  // scans the whole month. Days that do not exist, such as the 31st of a 30-day month, fail
  // parsing and are skipped.
  const int bound = CInt(dayBound);
  int found = 0;
  for (int i = 1; i <= lastDay && i < bound; ++i) {
    std::string text = year;
    text += '-';
    text += month;
    text += '-';
    text += twoDigits(i);
    const std::optional<DateTime> d = parseIsoDate(text);
    if (!d || weekday(*d) != weekdayNumber) continue;
    // Returns the n-th match as the text it built; the result is empty when fewer than n matches
    // lie before the bound.
    if (++found == n) return text;
  }
  return "";
}

std::string PreviousMonthDate(std::string& year, std::string& month, std::string& day) {
  // January moves to December of the previous year with the day untouched; other months clamp the
  // day to the earlier month's length.
  if (CInt(month) == 1) {
    year = std::to_string(CLng(year) - 1);
    month = "12";
  } else {
    const int m = CInt(month) - 1;
    month = std::to_string(m);
    // For example, month "05" with day "31" becomes month "04" with day "30".
    if ((m == 4 || m == 6 || m == 9 || m == 11) && day == "31") {
      day = "30";
    } else if (m == 2 && CDbl(day) > 28) {
      // Every fourth year counts as a leap year here: 2100 gets a 29th, which is no date.
      day = CLng(year) % 4 == 0 ? "29" : "28";
    }
  }
  // Padding gives a year-MM-DD text for LastScheduledWindowCalc to convert.
  if (month.size() == 1) month = "0" + month;
  if (day.size() == 1) day = "0" + day;
  return year + "-" + month + "-" + day;
}

int32_t MillisecondsBetween(const DateTime& a, const DateTime& b) {
  // Works in whole seconds and drops the sign, so the order of a and b does not matter. A span of
  // more than about 24.8 days throws overflow.
  const int64_t ms = (toSeconds(b) - toSeconds(a)) * 1000;
  if (ms > std::numeric_limits<int32_t>::max() || ms < std::numeric_limits<int32_t>::min())
    throw RuntimeError(err::kOverflow);
  return static_cast<int32_t>(ms < 0 ? -ms : ms);
}

DeploymentWindow FindDeploymentWindow(std::string& start, std::string& end, std::string& weekdays,
                                      std::string& scheduleType, std::string& monthDates,
                                      std::string& monthWeek, const DateTime& now) {
  DeploymentWindow w;
  try {
    // Copies of every input are needed because dayMatches and the colon removal rewrite the
    // caller's strings, and the check for yesterday needs them as given.
    const std::string startCopy = start;
    const std::string endCopy = end;
    const std::string weekdaysCopy = weekdays;
    const std::string typeCopy = scheduleType;
    const std::string datesCopy = monthDates;
    const std::string weekCopy = monthWeek;
    // Keeps the end time with its colons, for atTimeOf.
    const std::string endAsRead = end;
    // Now as 14 digits, compared as a number with the window stamps.
    const double nowNumber = CDbl(formatDigits14(now));

    // Without both times the result has no stamps, no errors and the default verdict.
    if (start.empty() || end.empty()) return w;
    start = withoutColons(start);
    end = withoutColons(end);

    const DateTime today = dateOnly(now);
    if (dayMatches(today, weekdays, scheduleType, monthDates, monthWeek, w.errors)) {
      const std::string t = formatDigits8(today);
      const DateTime tomorrow = shiftDays(today, 1);
      const std::string n = formatDigits8(tomorrow);
      // An end not before the start means a same-day window; otherwise the window ends tomorrow.
      // For example, 2200 to 0600 gives today's digits plus "220000" and tomorrow's digits plus
      // "060000".
      if (CLng(end) >= CLng(start)) {
        w.startStamp = t + start + "00";
        w.endStamp = t + end + "00";
        w.endTime = atTimeOf(today, endAsRead);
      } else {
        w.startStamp = t + start + "00";
        w.endStamp = n + end + "00";
        w.endTime = atTimeOf(tomorrow, endAsRead);
      }
      // "Y" only together with its time budget: an error there leaves "N".
      if (strictlyInside(w, nowNumber)) {
        w.remainingMs = MillisecondsBetween(now, *w.endTime);
        w.verdict = "Y";
        return w;
      }
    }

    // The inputs are restored before the day before is tried, with the times made colon-free
    // again.
    start = withoutColons(startCopy);
    end = withoutColons(endCopy);
    weekdays = weekdaysCopy;
    scheduleType = typeCopy;
    monthDates = datesCopy;
    monthWeek = weekCopy;

    // A window that does not pass midnight cannot reach into today from yesterday.
    if (CLng(start) <= CLng(end)) return w;

    const DateTime yesterday = shiftDays(today, -1);
    // Yesterday's window runs from yesterday's start to today's end: with 2200 to 0600, 01:30 is
    // inside and 07:00 is not.
    if (dayMatches(yesterday, weekdays, scheduleType, monthDates, monthWeek, w.errors)) {
      w.startStamp = formatDigits8(yesterday) + start + "00";
      w.endStamp = formatDigits8(today) + end + "00";
      w.endTime = atTimeOf(today, endAsRead);
      if (strictlyInside(w, nowNumber)) {
        w.remainingMs = MillisecondsBetween(now, *w.endTime);
        w.verdict = "Y";
        return w;
      }
    }
  } catch (const RuntimeError& e) {
    // The error is recorded under the wrapper's name, and any stamps set before it stay in the
    // result.
    w.errors.push_back({"GetDepPatchTimeFrame", e.number(), e.description()});
  }
  return w;
}

std::string LastScheduledWindowCalc(const std::string& referenceDate,
                                    const std::string& scheduleType, const std::string& monthDates,
                                    std::string& monthWeek, const std::string& weekdays,
                                    const std::string& start) {
  // A reference that is not a Y-M-D date raises a type mismatch to the caller; nothing in this
  // function catches it.
  const DateTime reference = isoDateOrMismatch(referenceDate);
  DateTime found;

  if (scheduleType == "1" || scheduleType == "3") {
    // The last item below, at and above today's weekday, in the order the list gives them.
    const int w = weekday(reference);
    std::optional<int> below;
    std::optional<int> equal;
    std::optional<int> above;
    for (const std::string& item : split(weekdays, ",")) {
      if (item.empty()) continue;
      const int v = CInt(item);
      if (v < w) below = v;
      if (v == w) equal = v;
      if (v > w) above = v;
    }
    // With today on weekday 4: the list "2,6" goes 2 days back through below; "6" alone goes
    // 6-4-7, which is 5 days back; "4" alone goes a week back.
    if (below) {
      found = shiftDays(reference, *below - w);
    } else if (above) {
      found = shiftDays(reference, *above - w - 7);
    } else if (equal) {
      found = shiftDays(reference, -7);
    } else {
      return "";
    }
  } else if (scheduleType == "2" && monthWeek.empty()) {
    // Month dates without a week: a listed day earlier this month is reached by stepping back.
    // Otherwise the same or a later listed day is taken in the previous month.
    const int dd = reference.day;
    std::optional<int> below;
    std::optional<std::string> equal;
    std::optional<std::string> above;
    for (const std::string& item : split(monthDates, ",")) {
      const int v = CInt(item);
      if (v < dd) below = v;
      if (v == dd) equal = item;
      if (v > dd) above = item;
    }
    if (below) {
      found = shiftDays(reference, *below - dd);
    } else if (above || equal) {
      std::string year = std::to_string(reference.year);
      std::string month = twoDigits(reference.month);
      std::string day = above ? *above : *equal;
      // The item is a date text taken as written: VB's date conversion reads "2027-12- 3".
      found = CDate(PreviousMonthDate(year, month, day));
    } else {
      return "";
    }
  } else if (scheduleType == "2") {
    // N-th weekday schedules search this month before today first, then the whole previous month.
    const int week = CInt(monthWeek);
    std::string year = std::to_string(reference.year);
    std::string month = twoDigits(reference.month);
    const std::string dd = twoDigits(reference.day);
    std::string text;
    if (week >= 1 && week <= 4) {
      const int wanted = CInt(weekdays);
      // Today's day is the bound, so today itself is excluded. If today is the second occurrence,
      // week 2 finds nothing this month and the previous month's date is used.
      text = NthWeekdayBefore(year, month, dd, 31, week, wanted);
      if (text.empty()) {
        stepMonthBack(year, month);
        text = NthWeekdayBefore(year, month, "32", 31, week, wanted);
      }
    } else if (week == 0 || week == 5) {
      // Here the fifth week means the month's last such weekday, fifth or fourth.
      if (week == 0) monthWeek = "5";
      // monthWeek belongs to the caller, so a week of "0" stays rewritten to "5" after the call.
      const int wanted = CInt(weekdays);
      auto lastOccurrence = [&] {
        const std::string fifth = NthWeekdayBefore(year, month, "32", 31, 5, wanted);
        return fifth.empty() ? NthWeekdayBefore(year, month, "32", 31, 4, wanted) : fifth;
      };
      text = lastOccurrence();
      // This month's fifth-or-fourth date counts only once today is past it; on that day or
      // before, the previous month's date is used.
      if (text.empty() || reference.day <= isoDateOrMismatch(text).day) {
        stepMonthBack(year, month);
        text = lastOccurrence();
      }
    }
    // A week outside 0 to 5, or an empty search, gives no result.
    if (text.empty()) return "";
    found = isoDateOrMismatch(text);
  } else {
    return "";
  }

  // The start must have at least two characters, and its last two become the minutes: "930" gives
  // "9:30" and "2230" gives "22:30".
  if (start.size() < 2) throw RuntimeError(err::kInvalidCall);
  char date[32];
  // Printed as mm/dd/yyyy followed by the time, the form publishPolicy stores as
  // LastDeploymentSchDate.
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", found.month, found.day, found.year);
  return std::string(date) + " " + start.substr(0, start.size() - 2) + ":" +
         start.substr(start.size() - 2);
}

}  // namespace zv
