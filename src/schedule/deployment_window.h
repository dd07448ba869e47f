#pragma once
// The calendar's operations as the policy read calls them: results published to the run, errors
// logged (ModXML).
#include <cstdint>
#include <string>

#include "run/run_state.h"
#include "schedule/window_calendar.h"

namespace zv {

// FindDeploymentWindow, publishing WindowStartStamp, WindowEndStamp and WindowEndTime whenever
// a day matched (also for "N") and WindowRemainingMs for "Y"; the caller stores the verdict.
std::string GetDepPatchTimeFrame(Run& run, std::string& start, std::string& end,
                                 std::string& weekdays, std::string& scheduleType,
                                 std::string& monthDates, std::string& monthWeek,
                                 const DateTime& now);

// CountInMonth, its error logged.
int16_t GetCountInMonth(Run& run, const DateTime& date, int weekday);

}  // namespace zv
