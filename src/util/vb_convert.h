#pragma once
// VB's conversion functions as they behave on an en-US system. Failures raise RuntimeError with
// VB's number: 13 for text that is not a number or date, 6 for a value out of range.
#include <cstdint>
#include <string>

#include "util/date_time.h"

namespace zv {

// Banker's rounding (half to even), then the range check.
int16_t CInt(double value);
int32_t CLng(double value);

// Text is read as an en-US number: blanks around it, a leading sign, "," between integer digits,
// "." before the decimals, an exponent with e or d. Hex and octal text is not a number here.
int16_t CInt(const std::string& text);
int32_t CLng(const std::string& text);
double CDbl(const std::string& text);
bool IsNumeric(const std::string& text);

// Never raises. Blanks, tabs and line feeds are ignored wherever they are; reading stops at the
// first character that cannot continue the number. "&H"/"&O" values of up to 16 bits are
// Integers (Val("&HFFFF") = -1), longer ones Longs.
double Val(const std::string& text);

// "True"/"False" in any case, "#TRUE#"/"#FALSE#", or a number (0 is False).
bool CBool(const std::string& text);
std::string CStrBool(bool value);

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

// Format(t, pattern) with the user-defined date and time tokens (d, m, y, h, n, s, w, q, AM/PM,
// A/P, AMPM, ddddd, dddddd, ttttt, c, "text", \x). m or mm right after h or hh is the minute;
// hours are 12-hour when an AM/PM token appears anywhere. An empty pattern is CStr.
std::string FormatDate(const DateTime& t, const std::string& pattern);
// CStr(date): "3/5/2026 9:04:07 AM", the date alone at midnight, the time alone on day 0.
std::string CStrDate(const DateTime& t);

}  // namespace zv
