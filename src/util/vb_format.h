#pragma once
// VB's Format and CStr of dates on an en-US system.
#include <string>

#include "util/date_time.h"

namespace zv {

// Format(t, pattern) with the user-defined date and time tokens (d, m, y, h, n, s, w, q, AM/PM,
// A/P, AMPM, ddddd, dddddd, ttttt, c, "text", \x). m or mm right after h or hh is the minute;
// hours are 12-hour when an AM/PM token appears anywhere. An empty pattern is CStr.
std::string FormatDate(const DateTime& t, const std::string& pattern);
// CStr(date): "3/5/2026 9:04:07 AM", the date alone at midnight, the time alone on day 0.
std::string CStrDate(const DateTime& t);

}  // namespace zv
