#pragma once
// Deployment windows: is `now` inside a window the schedule opens, and when did the last one
// before today start. Pure calendar arithmetic over the policy's texts; nothing here reads the
// clock or logs: the caller passes the present moment and logs the errors it is handed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/date_time.h"

namespace zv {

// A run-time error the calendar met and went on after, for the caller to log.
struct CalendarError {
  std::string procedure;
  int number = 0;
  std::string description;
};

// The deployment window test. The bounds are set as far as they were worked out before a
// matched day was found inside or not (or an error stopped the test).
struct DeploymentWindow {
  std::string verdict = "N";
  std::optional<std::string> startStamp;  // YYYYMMDDHHMMSS
  std::optional<std::string> endStamp;
  std::optional<DateTime> endTime;
  std::optional<int32_t> remainingMs;  // with "Y"
  std::vector<CalendarError> errors;   // in the order met
};

// "Y" when `now` lies strictly inside today's window, or inside yesterday's window that runs
// past midnight. The texts are working variables of the caller, rewritten in place: start and
// end lose their colons, monthDates may hold the month's last day (fifth-week fallback) and
// weekdays holds the list of the last day test. A run-time error ends the test with "N".
DeploymentWindow FindDeploymentWindow(std::string& start, std::string& end, std::string& weekdays,
                                      std::string& scheduleType, std::string& monthDates,
                                      std::string& monthWeek, const DateTime& now);

// Start of the most recent scheduled window strictly before `referenceDate` (YYYY-MM-DD), as
// "MM/DD/YYYY HH:MM", or "" when the schedule gives none. `start` is HHMM. A week of 0 is
// rewritten to "5". Errors (a non-numeric list item) reach the caller.
std::string LastScheduledWindowCalc(const std::string& referenceDate,
                                    const std::string& scheduleType, const std::string& monthDates,
                                    std::string& monthWeek, const std::string& weekdays,
                                    const std::string& start);

// The ordinal of `date` among the days of its month falling on `weekday` (1 = Sunday), 0 when
// it falls on another weekday. On an error the count so far, and the error in `errors`.
int16_t CountInMonth(const DateTime& date, int weekday, std::vector<CalendarError>& errors);

// How many days of the month (full English name, any case) fall on `weekday`. Returns what it
// counted so far, silently, on any error (an unknown name gives 0).
int WeekdayCountInMonth(const std::string& monthName, int year, int weekday);

int LastDayOfMonth(const DateTime& date);

// `day` at the time of day a policy text gives ("22:00", "11:59 PM"); errors of CDate reach the
// caller.
DateTime atTimeOf(const DateTime& day, const std::string& timeText);

// The n-th day of year-month (texts, used as given) falling on `weekday` among the days below
// `dayBound` ("32": no bound), as "year-month-DD"; "" when there is none.
std::string NthWeekdayBefore(const std::string& year, const std::string& month,
                             const std::string& dayBound, int lastDay, int n, int weekday);

// Steps year, month and day (texts, rewritten in place) back one month, pulling the day back to
// the end of a shorter month, and returns YYYY-MM-DD.
std::string PreviousMonthDate(std::string& year, std::string& month, std::string& day);

// |b - a| in milliseconds, counted in whole seconds; error 6 beyond the 32-bit range.
int32_t MillisecondsBetween(const DateTime& a, const DateTime& b);

}  // namespace zv
