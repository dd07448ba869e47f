#pragma once
// VB's date conversions and date arithmetic on an en-US system: 13 for text that is not a date,
// 5 or 6 for a date out of range.
#include <cstdint>
#include <string>

#include "util/date_time.h"

namespace zv {

// VarDateFromStr on en-US: M/D/Y with "/", "-" or blanks, Y-M-D, month names, h:m[:s] with
// AM/PM, h.m.s as a time, two-digit years 00-29 in 20xx. A time alone lies on 1899-12-30.
// A date without a year takes currentYear; the one-argument forms reject such text, since
// nothing in util may read the clock.
DateTime CDate(const std::string& text, int currentYear);
DateTime CDate(const std::string& text);
bool IsDate(const std::string& text, int currentYear);
bool IsDate(const std::string& text);

// Boundaries crossed going from a to b (DateDiff with "s", "n", "d"); negative when b < a.
int64_t DateDiffSeconds(const DateTime& a, const DateTime& b);
int64_t DateDiffMinutes(const DateTime& a, const DateTime& b);
int64_t DateDiffDays(const DateTime& a, const DateTime& b);

// Out-of-range months and days roll over into the neighbours; years 0-99 mean 2000-2029 and
// 1930-1999. An argument outside the 16-bit range raises 6, a result outside 100-9999 raises 5.
DateTime DateSerial(int year, int month, int day);
// DateAdd("m", ...): the day is clamped to the end of the target month. Raises 5 outside 100-9999.
DateTime DateAddMonths(const DateTime& t, int months);

// A Date as its double: days since 1899-12-30, the time of day as the fraction (also for days
// before day 0, where -1.25 is 1899-12-29 06:00). FromOADate rounds to the second and raises 6
// outside 100-9999.
double ToOADate(const DateTime& t);
DateTime FromOADate(double value);

}  // namespace zv
