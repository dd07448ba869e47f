/*
 * Adapts the calendar's results to the run. Each wrapper calls a calendar function that collects
 * its errors in a vector, then writes every collected error to the activity log under ModXML.
 * GetDepPatchTimeFrame also copies each window value the calendar produced into the run state.
 */
#include "schedule/deployment_window.h"

#include <vector>

#include "run/activity_log.h"

namespace zv {

namespace {

void logErrors(Run& run, const std::vector<CalendarError>& errors) {
  for (const CalendarError& e : errors) {
    LogErrorNumber(run, "ModXML", e.procedure, e.number, e.description);
  }
}

}  // namespace

std::string GetDepPatchTimeFrame(Run& run, std::string& start, std::string& end,
                                 std::string& weekdays, std::string& scheduleType,
                                 std::string& monthDates, std::string& monthWeek,
                                 const DateTime& now) {
  const DeploymentWindow w =
      FindDeploymentWindow(start, end, weekdays, scheduleType, monthDates, monthWeek, now);
  RunState& s = run.state;
  // A value the calendar did not produce leaves the state field with whatever an earlier read
  // stored there.
  if (w.startStamp) s.WindowStartStamp = *w.startStamp;
  if (w.endStamp) s.WindowEndStamp = *w.endStamp;
  if (w.endTime) s.WindowEndTime = *w.endTime;
  if (w.remainingMs) s.WindowRemainingMs = *w.remainingMs;
  logErrors(run, w.errors);
  return w.verdict;
}

int16_t GetCountInMonth(Run& run, const DateTime& date, int weekday) {
  std::vector<CalendarError> errors;
  const int16_t count = CountInMonth(date, weekday, errors);
  logErrors(run, errors);
  return count;
}

}  // namespace zv
