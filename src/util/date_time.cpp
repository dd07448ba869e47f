/*
 * Turns naive date-times into a count of seconds since 1970-01-01, so that adding days or seconds
 * is plain integer arithmetic, and then turns the count back into fields. Comparison goes field by
 * field from year to second, and the formatters print the fields as stored without normalising
 * them.
 */
#include "util/date_time.h"

#include <cstdio>
#include <tuple>

namespace zv {

bool DateTime::operator==(const DateTime& o) const {
  return std::tie(year, month, day, hour, minute, second) ==
         std::tie(o.year, o.month, o.day, o.hour, o.minute, o.second);
}

bool DateTime::operator<(const DateTime& o) const {
  return std::tie(year, month, day, hour, minute, second) <
         std::tie(o.year, o.month, o.day, o.hour, o.minute, o.second);
}

// Howard Hinnant's civil calendar algorithms.
int64_t daysFromCivil(int year, int month, int day) {
  // Counts years from March so the leap day falls last; e.g. 1970-01-01 gives y 1969, era 4, yoe
  // 369, mp 10, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t days, int& year, int& month, int& day) {
  // Shifts the epoch to 0000-03-01 so that eras of 146097 days start at day 0; the era division
  // rounds down for negative days.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day) {
  // Years outside 100..9999 are rejected as well as impossible days such as 2025-02-29.
  return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month);
}

int64_t toSeconds(const DateTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
         int64_t{t.minute} * 60 + t.second;
}

// Division truncates toward zero, so a negative remainder is moved up a day: -1 gives days -1 and
// rest 86399, that is 1969-12-31 23:59:59.
DateTime fromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  DateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

DateTime addDays(const DateTime& t, int64_t days) { return addSeconds(t, days * 86400); }
DateTime addSeconds(const DateTime& t, int64_t seconds) {
  return fromSeconds(toSeconds(t) + seconds);
}

DateTime dateOnly(const DateTime& t) { return makeDate(t.year, t.month, t.day); }

DateTime makeDate(int year, int month, int day) {
  DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  return t;
}

int weekday(const DateTime& t) {
  // 1970-01-01 was a Thursday (5).
  int64_t w = (daysFromCivil(t.year, t.month, t.day) + 4) % 7;
  // E.g. 1970-01-04 is day 3, and (3 + 4) % 7 = 0 gives Sunday (1); the correction keeps earlier
  // dates in 0..6.
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

std::string formatGeneralDate(const DateTime& t) {
  // Hour 0 shows as 12 AM and hour 13 as 1 PM.
  const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%04d %d:%02d:%02d %s", t.month, t.day, t.year, h12,
                t.minute, t.second, t.hour < 12 ? "AM" : "PM");
  return buf;
}

std::string formatRunStamp(const DateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %d:%d:%d", t.month, t.day, t.year, t.hour,
                t.minute, t.second);
  return buf;
}

std::string formatDigits14(const DateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// The first eight digits are the date only while the year prints as four digits.
std::string formatDigits8(const DateTime& t) { return formatDigits14(t).substr(0, 8); }

std::string formatIsoDate(const DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

const char* monthName(int month) {
  static const char* const kNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "";
}

}  // namespace zv
