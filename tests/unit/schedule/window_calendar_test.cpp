// Deployment windows: the day rules, the window bounds, the last window before today and the
// calendar helpers underneath them.
#include "schedule/window_calendar.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "schedule/deployment_window.h"
#include "support/temp_machine.h"
#include "util/errors.h"

namespace zv {
namespace {

using test::TempMachine;

DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // Hour, minute and second default to 0, so at(y, m, d) is midnight.
  return TempMachine::makeTime(y, mo, d, h, mi, s);
}

// ---------------------------------------------------------------------------------------------
// Calendar helpers

TEST(CalendarHelpers, LastDayOfMonth) {
  struct Row {
    const char* name;
    DateTime date;
    int expected;
  };
  // Any date in the month gives that month's length. The century rule applies here: 2100 has 28
  // days in February and 2000 has 29.
  const Row rows[] = {
      {"January", at(2026, 1, 15), 31},
      {"April", at(2026, 4, 30), 30},
      {"February 2026", at(2026, 2, 10), 28},
      {"February 2024", at(2024, 2, 1), 29},
      {"February 2100, no leap", at(2100, 2, 1), 28},
      {"February 2000", at(2000, 2, 1), 29},
      {"December rolls into January", at(2025, 12, 31), 31},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LastDayOfMonth(row.date), row.expected);
  }
}

TEST(CalendarHelpers, WeekdayCountInMonth) {
  struct Row {
    const char* name;
    const char* month;
    int year;
    int weekday;
    int expected;
  };
  // Month names match in any case, and an unknown name counts 0. Weekday 2 is Monday in these
  // rows. December 9999 still returns 5.
  const Row rows[] = {
      {"five Mondays in March 2026", "March", 2026, 2, 5},
      {"four Mondays in February 2026", "February", 2026, 2, 4},
      {"five Thursdays in leap February", "February", 2024, 5, 5},
      {"name in any case", "february", 2024, 4, 4},
      {"weekday before the month's first day wraps to the next week", "March", 2026, 1, 5},
      {"last representable month counts up to the overflow", "December", 9999, 6, 5},
      {"unknown month name counts nothing", "Marchember", 2026, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WeekdayCountInMonth(row.month, row.year, row.weekday), row.expected);
  }
}

TEST(CalendarHelpers, GetCountInMonth) {
  struct Row {
    const char* name;
    DateTime date;
    int weekday;
    int expected;
  };
  // Returns the date's position among its month's days with that weekday, or 0 when the date is
  // not that weekday. The 16th is (16-1)/7+1 = 3. The time of day does not matter.
  const Row rows[] = {
      {"first Monday", at(2026, 3, 2), 2, 1},
      {"third Monday", at(2026, 3, 16), 2, 3},
      {"fifth Monday", at(2026, 3, 30), 2, 5},
      {"a Monday asked for Tuesdays", at(2026, 3, 2), 3, 0},
      {"weekday out of range", at(2026, 3, 2), 9, 0},
      {"leap day is the fifth Thursday", at(2024, 2, 29, 23, 59, 59), 5, 5},
  };
  TempMachine m;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GetCountInMonth(m.run(), row.date, row.weekday), row.expected);
  }
  // None of these rows logs, including the out-of-range weekday 9.
  EXPECT_TRUE(m.logRecords().empty());
}

TEST(CalendarHelpers, GetCountInMonthLogsAnOverflowAndKeepsItsCount) {
  TempMachine m;
  // Counting past 9999-12-31 (a Friday) leaves the calendar.
  EXPECT_EQ(GetCountInMonth(m.run(), at(9999, 12, 31), 6), 5);
  const auto records = m.logRecords();
  ASSERT_EQ(records.size(), 1u);
  // The record layout: module, procedure, "ERROR", number, description, the OS last error, and an
  // empty last field.
  EXPECT_EQ(records[0],
            (std::vector<std::string>{"ModXML", "GetCountInMonth", "ERROR", "6", "Overflow",
                                      std::to_string(m.os().lastError()), ""}));
}

TEST(CalendarHelpers, NthWeekdayBefore) {
  struct Row {
    const char* name;
    const char* year;
    const char* month;
    const char* bound;
    int n;
    int weekday;
    const char* expected;
  };
  // The result is year-month-day built from the texts. Days that do not exist, such as February
  // 30–31, are skipped, and the day must be below the bound: the 16th is found only with bound 17.
  // The month text goes in as given, so "3" yields "2026-3-02".
  const Row rows[] = {
      {"fifth Monday without bound", "2026", "03", "32", 5, 2, "2026-03-30"},
      {"no fifth Monday in February 2026", "2026", "02", "32", 5, 2, ""},
      {"invalid days of February are skipped", "2024", "02", "32", 5, 5, "2024-02-29"},
      {"bound excludes the day itself", "2026", "03", "16", 3, 2, ""},
      {"bound one above the day", "2026", "03", "17", 3, 2, "2026-03-16"},
      {"month text used as given", "2026", "3", "32", 1, 2, "2026-3-02"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NthWeekdayBefore(row.year, row.month, row.bound, 31, row.n, row.weekday),
              row.expected);
  }
  // A bound that is not a number raises Type mismatch instead of returning "".
  try {
    NthWeekdayBefore("2026", "03", "x", 31, 1, 2);
    ADD_FAILURE() << "a non-numeric bound must raise";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kTypeMismatch);
  }
}

TEST(CalendarHelpers, PreviousMonthDateRewritesItsTexts) {
  struct Row {
    const char* name;
    const char* year;
    const char* month;
    const char* day;
    const char* expected;  // also what year-month-day hold afterwards
  };
  // Steps back one month and clamps the day to that month's length, padding day and month to two
  // digits. The three texts are overwritten with the result. February of any year divisible by 4
  // has 29 days here, 2100 included, unlike LastDayOfMonth.
  const Row rows[] = {
      {"January into December of the year before", "2026", "01", "15", "2025-12-15"},
      {"31 into a 30-day month", "2026", "05", "31", "2026-04-30"},
      {"31 into a 31-day month", "2026", "08", "31", "2026-07-31"},
      {"31 into November", "2026", "12", "31", "2026-11-30"},
      {"31 into February", "2026", "03", "31", "2026-02-28"},
      {"30 into leap February", "2024", "03", "30", "2024-02-29"},
      {"29 into February 2100: every fourth year counts", "2100", "03", "29", "2100-02-29"},
      {"28 into February stays", "2026", "03", "28", "2026-02-28"},
      {"one-digit day and month get their zero", "2026", "03", "5", "2026-02-05"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string year = row.year, month = row.month, day = row.day;
    EXPECT_EQ(PreviousMonthDate(year, month, day), row.expected);
    // The three texts left behind, joined with dashes, must equal the returned date.
    EXPECT_EQ(year + "-" + month + "-" + day, row.expected);
  }
}

TEST(CalendarHelpers, MillisecondsBetween) {
  const DateTime base = at(2026, 1, 1);
  struct Row {
    const char* name;
    DateTime a;
    DateTime b;
    int32_t expected;  // -1: overflow
  };
  // The result is the absolute difference in milliseconds. 2,147,483 s is 2,147,483,000 ms, which
  // fits in int32. One second more is 2,147,484,000, past 2,147,483,647, so Overflow is raised in
  // either order.
  const Row rows[] = {
      {"same moment", base, base, 0},
      {"later first is still positive", addSeconds(base, 90), base, 90000},
      {"across the year end", at(2025, 12, 31, 23, 59, 59), at(2026, 1, 1, 0, 0, 1), 2000},
      {"largest span that fits", base, addSeconds(base, 2147483), 2147483000},
      {"largest span backwards", addSeconds(base, 2147483), base, 2147483000},
      {"one second more overflows", base, addSeconds(base, 2147484), -1},
      {"one second more backwards overflows", addSeconds(base, 2147484), base, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.expected >= 0) {
      EXPECT_EQ(MillisecondsBetween(row.a, row.b), row.expected);
      continue;
    }
    try {
      MillisecondsBetween(row.a, row.b);
      ADD_FAILURE() << "expected overflow";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kOverflow);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The window test

struct Schedule {
  // Kept as raw texts, including malformed ones, exactly as GetDepPatchTimeFrame receives them.
  const char* type;
  const char* dates;
  const char* week;
  const char* weekdays;
  const char* start;
  const char* end;
};

const Schedule kWeeklyNight{"1", "", "", "2,4", "22:00", "02:00"};  // Mon and Wed, past midnight
// Friday 09:00 to 17:00, schedule type 3, a window that ends on the day it starts.
const Schedule kFridayDay{"3", "", "", "6", "09:00", "17:00"};

// Type 2 with a date list only.
Schedule byDate(const char* dates, const char* start = "09:00", const char* end = "17:00") {
  return {"2", dates, "", "", start, end};
}
// Type 2 with a week and one weekday, and no dates.
Schedule byWeek(const char* week, const char* weekday, const char* start = "09:00",
                const char* end = "17:00") {
  return {"2", "", week, weekday, start, end};
}
// Type 1 with a weekday list only.
Schedule weekly(const char* weekdays, const char* start = "09:00", const char* end = "17:00") {
  return {"1", "", "", weekdays, start, end};
}

struct Outcome {
  std::string verdict;
  // A copy of the whole run state, taken right after the call.
  RunState state;
};

// Sentinels that only an untouched field can still hold.
const char kUntouched[] = "untouched";
constexpr int32_t kUntouchedMs = 12345;

Outcome evaluate(Run& run, const Schedule& s, const DateTime& now) {
  // Each evaluation starts from the sentinels, so a value published by the previous row on the
  // shared machine cannot pass for this one.
  run.state.WindowStartStamp = kUntouched;
  run.state.WindowEndStamp = kUntouched;
  // Reset to a default DateTime so that a stale end time cannot match the row's end stamp.
  run.state.WindowEndTime = DateTime{};
  run.state.WindowRemainingMs = kUntouchedMs;
  // Copies, since GetDepPatchTimeFrame rewrites its text arguments.
  std::string start = s.start, end = s.end, weekdays = s.weekdays, type = s.type, dates = s.dates,
              week = s.week;
  Outcome out;
  out.verdict = GetDepPatchTimeFrame(run, start, end, weekdays, type, dates, week, now);
  out.state = run.state;
  return out;
}

// The calendar itself is texts and a moment in, a result out: no machine, no log.
TEST(DeploymentWindow, TheCalendarNeedsNoMachine) {
  // FindDeploymentWindow returns the verdict, stamps, remaining ms and errors instead of writing
  // run state or the log. From 23:30 to 02:00 is 2.5 h, which is 9,000,000 ms.
  std::string start = "22:00", end = "02:00", weekdays = "2,4", type = "1", dates, week;
  const DeploymentWindow inside = FindDeploymentWindow(
      start, end, weekdays, type, dates, week, TempMachine::makeTime(2026, 3, 2, 23, 30, 0));
  EXPECT_EQ(inside.verdict, "Y");
  EXPECT_EQ(inside.startStamp, "20260302220000");
  EXPECT_EQ(inside.endStamp, "20260303020000");
  EXPECT_EQ(inside.remainingMs, 9000000);
  EXPECT_TRUE(inside.errors.empty());

  // A non-numeric weekday for a week schedule gives "N" and one collected Type mismatch, tagged
  // with the procedure name GetDepPatchTimeFrame.
  start = "09:00", end = "17:00", weekdays = "Mon", type = "2", dates = "", week = "2";
  const DeploymentWindow broken = FindDeploymentWindow(start, end, weekdays, type, dates, week,
                                                       TempMachine::makeTime(2026, 3, 9, 10, 0, 0));
  EXPECT_EQ(broken.verdict, "N");
  ASSERT_EQ(broken.errors.size(), 1u);
  EXPECT_EQ(broken.errors[0].procedure, "GetDepPatchTimeFrame");
  EXPECT_EQ(broken.errors[0].number, err::kTypeMismatch);

  std::vector<CalendarError> errors;
  // CountInMonth is the log-free form of GetCountInMonth: the same count of 5, with the overflow
  // collected in the vector.
  EXPECT_EQ(CountInMonth(TempMachine::makeTime(9999, 12, 31, 0, 0, 0), 6, errors), 5);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].procedure, "GetCountInMonth");
  EXPECT_EQ(errors[0].number, err::kOverflow);
}

TEST(DeploymentWindow, VerdictAndBoundsFollowTheDayRules) {
  struct Row {
    const char* name;
    Schedule schedule;
    DateTime now;
    const char* verdict;
    const char* startStamp;  // nullptr: no day matched, nothing published
    const char* endStamp;
    int32_t remainingMs;  // for "Y"
  };
  // Bounds are exclusive, and a start equal to the end is never open but still publishes its
  // bounds. A closed window past midnight still publishes the bounds of the day that opened.
  // Same-day windows never look at yesterday. Date items past the month's end fold onto it through
  // one text rule: in a 28-day February "29,131" becomes "29,128", so the 28th is not selected. A
  // blank or a leading zero hides the day. Week 5 in a month with four Mondays falls on the last
  // day.
  const Row rows[] = {
      // Weekly, Monday and Wednesday 22:00 to 02:00.
      {"weekly: Monday 23:30 inside a window past midnight", kWeeklyNight, at(2026, 3, 2, 23, 30),
       "Y", "20260302220000", "20260303020000", 9000000},
      {"weekly: Tuesday 01:00 through yesterday's window", kWeeklyNight, at(2026, 3, 3, 1, 0), "Y",
       "20260302220000", "20260303020000", 3600000},
      {"weekly: Tuesday 03:00, yesterday's window has closed", kWeeklyNight, at(2026, 3, 3, 3, 0),
       "N", "20260302220000", "20260303020000", 0},
      {"weekly: Wednesday before its window", kWeeklyNight, at(2026, 3, 4, 21, 59, 59), "N",
       "20260304220000", "20260305020000", 0},
      {"weekly: Thursday 01:00 in Wednesday's window", kWeeklyNight, at(2026, 3, 5, 1, 0), "Y",
       "20260304220000", "20260305020000", 3600000},
      {"weekly: Sunday and Saturday unselected", kWeeklyNight, at(2026, 3, 1, 23, 0), "N", nullptr,
       nullptr, 0},
      {"bounds: exactly the start second is closed", kWeeklyNight, at(2026, 3, 2, 22, 0, 0), "N",
       "20260302220000", "20260303020000", 0},
      {"bounds: one second after the start is open", kWeeklyNight, at(2026, 3, 2, 22, 0, 1), "Y",
       "20260302220000", "20260303020000", 14399000},
      {"bounds: exactly the end second is closed", kWeeklyNight, at(2026, 3, 3, 2, 0, 0), "N",
       "20260302220000", "20260303020000", 0},
      {"bounds: one second before the end is open", kWeeklyNight, at(2026, 3, 3, 1, 59, 59), "Y",
       "20260302220000", "20260303020000", 1000},
      {"type 3: Friday noon in a same-day window", kFridayDay, at(2026, 3, 6, 12, 0), "Y",
       "20260306090000", "20260306170000", 18000000},
      {"same-day window: the end second is closed", kFridayDay, at(2026, 3, 6, 17, 0), "N",
       "20260306090000", "20260306170000", 0},
      {"same-day window: no yesterday test after midnight", kFridayDay, at(2026, 3, 7, 1, 0), "N",
       nullptr, nullptr, 0},
      {"weekly: 12 is neither 1 nor 2", weekly("12"), at(2026, 3, 2, 12, 0), "N", nullptr, nullptr,
       0},
      {"weekly: empty list selects nothing", weekly(""), at(2026, 3, 2, 12, 0), "N", nullptr,
       nullptr, 0},
      {"start equal to end: at the second", weekly("2", "10:00", "10:00"), at(2026, 3, 2, 10, 0),
       "N", "20260302100000", "20260302100000", 0},
      {"start equal to end: a second later", weekly("2", "10:00", "10:00"),
       at(2026, 3, 2, 10, 0, 1), "N", "20260302100000", "20260302100000", 0},
      {"past midnight across a month end", weekly("7", "22:00", "02:00"), at(2026, 3, 1, 1, 0), "Y",
       "20260228220000", "20260301020000", 3600000},
      {"year end: New Year's Eve window", weekly("4", "22:00", "02:00"), at(2025, 12, 31, 23, 0),
       "Y", "20251231220000", "20260101020000", 10800000},
      {"year end: New Year's night through yesterday", weekly("4", "22:00", "02:00"),
       at(2026, 1, 1, 1, 0), "Y", "20251231220000", "20260101020000", 3600000},
      {"leap day window ends on March 1st", weekly("5", "22:00", "02:00"), at(2024, 2, 29, 23, 0),
       "Y", "20240229220000", "20240301020000", 10800000},
      {"leap day window seen from March 1st", weekly("5", "22:00", "02:00"), at(2024, 3, 1, 1, 0),
       "Y", "20240229220000", "20240301020000", 3600000},

      // Monthly by date, 09:00 to 17:00 unless stated. Days past the month's end fold onto it.
      {"31 in a 31-day month: the 31st", byDate("31"), at(2026, 3, 31, 12, 0), "Y",
       "20260331090000", "20260331170000", 18000000},
      {"31 in a 31-day month: not the 30th", byDate("31"), at(2026, 3, 30, 12, 0), "N", nullptr,
       nullptr, 0},
      {"31 in a 30-day month: the 30th", byDate("31"), at(2026, 4, 30, 12, 0), "Y",
       "20260430090000", "20260430170000", 18000000},
      {"31 in a 30-day month: not the 29th", byDate("31"), at(2026, 4, 29, 12, 0), "N", nullptr,
       nullptr, 0},
      {"31 in a 29-day February: the 29th", byDate("31"), at(2024, 2, 29, 12, 0), "Y",
       "20240229090000", "20240229170000", 18000000},
      {"31 in a 29-day February: not the 28th", byDate("31"), at(2024, 2, 28, 12, 0), "N", nullptr,
       nullptr, 0},
      {"31 in a 28-day February: the 28th", byDate("31"), at(2026, 2, 28, 12, 0), "Y",
       "20260228090000", "20260228170000", 18000000},
      {"30 in a 29-day February: the 29th", byDate("30"), at(2024, 2, 29, 12, 0), "Y",
       "20240229090000", "20240229170000", 18000000},
      {"30 in a 28-day February: the 28th", byDate("30"), at(2026, 2, 28, 12, 0), "Y",
       "20260228090000", "20260228170000", 18000000},
      {"29 in a 28-day February: the 28th", byDate("29"), at(2026, 2, 28, 12, 0), "Y",
       "20260228090000", "20260228170000", 18000000},
      {"29 in a 29-day February: the 29th", byDate("29"), at(2024, 2, 29, 12, 0), "Y",
       "20240229090000", "20240229170000", 18000000},
      {"29 in a 29-day February: not the 28th", byDate("29"), at(2024, 2, 28, 12, 0), "N", nullptr,
       nullptr, 0},
      {"3,13,31 in April: the 3rd", byDate("3,13,31"), at(2026, 4, 3, 12, 0), "Y", "20260403090000",
       "20260403170000", 18000000},
      {"3,13,31 in April: the 13th", byDate("3,13,31"), at(2026, 4, 13, 12, 0), "Y",
       "20260413090000", "20260413170000", 18000000},
      {"3,13,31 in April: the 30th", byDate("3,13,31"), at(2026, 4, 30, 12, 0), "Y",
       "20260430090000", "20260430170000", 18000000},
      {"3,13,31 in April: not the 1st", byDate("3,13,31"), at(2026, 4, 1, 12, 0), "N", nullptr,
       nullptr, 0},
      {"3,13,31 in a 28-day February: the 28th", byDate("3,13,31"), at(2026, 2, 28, 12, 0), "Y",
       "20260228090000", "20260228170000", 18000000},
      {"1,30,31 in a 30-day month: the 30th", byDate("1,30,31"), at(2026, 4, 30, 12, 0), "Y",
       "20260430090000", "20260430170000", 18000000},
      {"1,30,31 in a 28-day February: the 28th", byDate("1,30,31"), at(2026, 2, 28, 12, 0), "Y",
       "20260228090000", "20260228170000", 18000000},
      {"1,30,31 in a 28-day February: the 1st", byDate("1,30,31"), at(2026, 2, 1, 12, 0), "Y",
       "20260201090000", "20260201170000", 18000000},
      {"1,30,31 in a 29-day February: the 29th", byDate("1,30,31"), at(2024, 2, 29, 12, 0), "Y",
       "20240229090000", "20240229170000", 18000000},
      {"1,30,31 in a 29-day February: only one rule, not the 28th", byDate("1,30,31"),
       at(2024, 2, 28, 12, 0), "N", nullptr, nullptr, 0},
      {"29,131: the 31 inside 131 takes the only rule, 29 never folds", byDate("29,131"),
       at(2026, 2, 28, 12, 0), "N", nullptr, nullptr, 0},
      {"a blank inside the list hides the day", byDate("1, 15"), at(2026, 3, 15, 12, 0), "N",
       nullptr, nullptr, 0},
      {"a leading zero hides the day", byDate("05"), at(2026, 3, 5, 12, 0), "N", nullptr, nullptr,
       0},
      {"31 past midnight: the 30th's window seen on May 1st", byDate("31", "22:00", "02:00"),
       at(2026, 5, 1, 1, 0), "Y", "20260430220000", "20260501020000", 3600000},
      {"31 past midnight across the year end", byDate("31", "22:00", "02:00"), at(2026, 1, 1, 1, 0),
       "Y", "20251231220000", "20260101020000", 3600000},

      // Monthly by weekday.
      {"week 2: the second Monday", byWeek("2", "2"), at(2026, 3, 9, 12, 0), "Y", "20260309090000",
       "20260309170000", 18000000},
      {"week 2: not the third Monday", byWeek("2", "2"), at(2026, 3, 16, 12, 0), "N", nullptr,
       nullptr, 0},
      {"week 2: not the Tuesday after", byWeek("2", "2"), at(2026, 3, 10, 12, 0), "N", nullptr,
       nullptr, 0},
      {"week 4: the fourth Monday", byWeek("4", "2"), at(2026, 3, 23, 12, 0), "Y", "20260323090000",
       "20260323170000", 18000000},
      {"week 1 past midnight from New Year's Day", byWeek("1", "5", "22:00", "02:00"),
       at(2026, 1, 2, 1, 0), "Y", "20260101220000", "20260102020000", 3600000},
      {"week 5 with five Mondays: the fifth", byWeek("5", "2"), at(2026, 3, 30, 12, 0), "Y",
       "20260330090000", "20260330170000", 18000000},
      {"week 5 with five Mondays: not the last day", byWeek("5", "2"), at(2026, 3, 31, 12, 0), "N",
       nullptr, nullptr, 0},
      {"week 5 with four Mondays: the last day, a Saturday", byWeek("5", "2"),
       at(2026, 2, 28, 12, 0), "Y", "20260228090000", "20260228170000", 18000000},
      {"week 5 with four Mondays: not the fourth Monday", byWeek("5", "2"), at(2026, 2, 23, 12, 0),
       "N", nullptr, nullptr, 0},
      {"week 5, four Wednesdays in leap February: the 29th", byWeek("5", "4"),
       at(2024, 2, 29, 12, 0), "Y", "20240229090000", "20240229170000", 18000000},
      {"week 5 fallback reached through yesterday", byWeek("5", "2", "22:00", "02:00"),
       at(2026, 3, 1, 1, 0), "Y", "20260228220000", "20260301020000", 3600000},
      {"week 0: the last Friday", byWeek("0", "6"), at(2026, 3, 27, 12, 0), "Y", "20260327090000",
       "20260327170000", 18000000},
      {"week 0: not an earlier Friday", byWeek("0", "6"), at(2026, 3, 20, 12, 0), "N", nullptr,
       nullptr, 0},
      {"week 0: last Friday of February", byWeek("0", "6"), at(2026, 2, 27, 12, 0), "Y",
       "20260227090000", "20260227170000", 18000000},
      {"week 0: leap day is the last Thursday", byWeek("0", "5"), at(2024, 2, 29, 12, 0), "Y",
       "20240229090000", "20240229170000", 18000000},

      // Other schedule types.
      {"type 4 with a weekday text: every day",
       {"4", "", "", "2", "09:00", "17:00"},
       at(2026, 3, 1, 12, 0),
       "Y",
       "20260301090000",
       "20260301170000",
       18000000},
      {"type 2 without dates or week: every day",
       {"2", "", "", "3", "09:00", "17:00"},
       at(2026, 3, 1, 12, 0),
       "Y",
       "20260301090000",
       "20260301170000",
       18000000},
      {"no type and no weekday text: never",
       {"", "", "", "", "09:00", "17:00"},
       at(2026, 3, 1, 12, 0),
       "N",
       nullptr,
       nullptr,
       0},
      {"empty end: never", weekly("2", "09:00", ""), at(2026, 3, 2, 12, 0), "N", nullptr, nullptr,
       0},
  };
  // One machine for every row; evaluate resets the published fields each time.
  TempMachine m;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome out = evaluate(m.run(), row.schedule, row.now);
    EXPECT_EQ(out.verdict, row.verdict);
    // nullptr means no day matched, so both stamps must still hold the sentinel.
    if (row.startStamp == nullptr) {
      EXPECT_EQ(out.state.WindowStartStamp, kUntouched);
      EXPECT_EQ(out.state.WindowEndStamp, kUntouched);
    } else {
      EXPECT_EQ(out.state.WindowStartStamp, row.startStamp);
      EXPECT_EQ(out.state.WindowEndStamp, row.endStamp);
      // WindowEndTime must be the same moment as the end stamp.
      EXPECT_EQ(formatDigits14(out.state.WindowEndTime), row.endStamp);
    }
    // Remaining ms change only on "Y". "N" rows keep the sentinel even when bounds were published.
    EXPECT_EQ(out.state.WindowRemainingMs,
              std::string(row.verdict) == "Y" ? row.remainingMs : kUntouchedMs);
  }
  // Valid schedules log nothing.
  EXPECT_TRUE(m.logRecords().empty());
}

TEST(DeploymentWindow, RewritesTheCallersTexts) {
  struct Row {
    const char* name;
    Schedule schedule;
    DateTime now;
    const char* verdict;
    const char* start;
    const char* end;
    const char* dates;
  };
  // Start and end lose their colons once a matching day, or the yesterday test, is reached. An
  // empty end leaves every text as it was. The week-5 fallback writes the last day ("28") into
  // dates and keeps it when the window is open, but puts back "" when closed. Type and week are
  // never changed.
  const Row rows[] = {
      {"open today: colons gone", kWeeklyNight, at(2026, 3, 2, 23, 30), "Y", "2200", "0200", ""},
      {"closed after the yesterday test: colons gone", kWeeklyNight, at(2026, 3, 3, 3, 0), "N",
       "2200", "0200", ""},
      {"empty end: nothing touched", weekly("2", "22:00", ""), at(2026, 3, 2, 23, 0), "N", "22:00",
       "", ""},
      {"fallback day kept when open", byWeek("5", "2", "22:00", "02:00"), at(2026, 3, 1, 1, 0), "Y",
       "2200", "0200", "28"},
      {"fallback day restored when closed", byWeek("5", "2"), at(2026, 2, 27, 12, 0), "N", "0900",
       "1700", ""},
  };
  TempMachine m;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Schedule& s = row.schedule;
    std::string start = s.start, end = s.end, weekdays = s.weekdays, type = s.type, dates = s.dates,
                week = s.week;
    EXPECT_EQ(GetDepPatchTimeFrame(m.run(), start, end, weekdays, type, dates, week, row.now),
              row.verdict);
    EXPECT_EQ(start, row.start);
    EXPECT_EQ(end, row.end);
    EXPECT_EQ(dates, row.dates);
    EXPECT_EQ(type, s.type);
    EXPECT_EQ(week, s.week);
  }
}

TEST(DeploymentWindow, RuntimeErrorsAreLoggedAndGiveN) {
  struct Row {
    const char* name;
    Schedule schedule;
    DateTime now;
    int number;
    const char* description;
  };
  // "40000" does not fit in 16 bits and gives Overflow (6). A non-numeric start is a Type mismatch
  // even when the weekday does not match, as weekly "3" on a Monday shows. On 9999-12-31 the day
  // after cannot be formed, which also gives Overflow.
  const Row rows[] = {
      {"weekday text of a week schedule not a number", byWeek("2", "x"), at(2026, 3, 9, 12, 0), 13,
       "Type mismatch"},
      {"week not a number", byWeek("x", "2"), at(2026, 3, 9, 12, 0), 13, "Type mismatch"},
      {"weekday of a fifth-week schedule not a number", byWeek("5", "Mon"), at(2026, 3, 9, 12, 0),
       13, "Type mismatch"},
      {"weekday of a last-week schedule not a number", byWeek("0", "Fri"), at(2026, 3, 9, 12, 0),
       13, "Type mismatch"},
      {"weekday beyond 16 bits", byWeek("2", "40000"), at(2026, 3, 9, 12, 0), 6, "Overflow"},
      {"start not a number on a matching day", weekly("2", "ab:cd", "17:00"), at(2026, 3, 2, 12, 0),
       13, "Type mismatch"},
      {"start not a number, past the day test", weekly("3", "ab:cd", "17:00"),
       at(2026, 3, 2, 12, 0), 13, "Type mismatch"},
      {"the calendar's last day has no tomorrow", weekly("6"), at(9999, 12, 31, 12, 0), 6,
       "Overflow"},
  };
  TempMachine m;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The machine is shared, so the count before the row is taken to check that exactly one record
    // was added.
    const size_t before = m.logRecords().size();
    EXPECT_EQ(evaluate(m.run(), row.schedule, row.now).verdict, "N");
    const auto records = m.logRecords();
    ASSERT_EQ(records.size(), before + 1);
    // The error record has the same layout as GetCountInMonth's, with the procedure
    // GetDepPatchTimeFrame.
    EXPECT_EQ(records.back(), (std::vector<std::string>{"ModXML", "GetDepPatchTimeFrame", "ERROR",
                                                        std::to_string(row.number), row.description,
                                                        std::to_string(m.os().lastError()), ""}));
  }
}

// ---------------------------------------------------------------------------------------------
// The last window before today

TEST(LastScheduledWindow, FindsTheMostRecentStartBeforeToday) {
  struct Row {
    const char* name;
    const char* reference;
    const char* type;
    const char* dates;
    const char* week;
    const char* weekdays;
    const char* expected;
  };
  // The result is the most recent start strictly before the reference date, as "MM/DD/YYYY HH:MM".
  // List order matters: on Friday 03/06, "4,2" gives Monday 03/02, not Wednesday 03/04, and on the
  // 15th "10,5" gives the 5th. Empty weekday items are skipped. Date items with blanks count as
  // their number, and 31 clamps to the month's end. A week beyond 5, or any type other than 1, 2
  // or 3, gives "".
  const Row rows[] = {
      // Weekly: weekdays 2,4 (Monday, Wednesday).
      {"weekly on Wednesday: Monday of this week", "2026-03-04", "1", "", "", "2,4",
       "03/02/2026 22:00"},
      {"weekly on Monday: last Wednesday, across a month", "2026-03-02", "1", "", "", "2,4",
       "02/25/2026 22:00"},
      {"weekly on Tuesday: yesterday", "2026-03-03", "3", "", "", "2,4", "03/02/2026 22:00"},
      {"weekly, only today's weekday: a week ago", "2026-03-04", "1", "", "", "4",
       "02/25/2026 22:00"},
      {"weekly across the year end", "2026-01-01", "1", "", "", "6", "12/26/2025 22:00"},
      {"weekly: empty items are skipped", "2026-03-04", "1", "", "", ",2,,4,", "03/02/2026 22:00"},
      {"weekly: the last item below wins, not the latest day", "2026-03-06", "1", "", "", "4,2",
       "03/02/2026 22:00"},
      {"weekly: no weekdays, no window", "2026-03-04", "1", "", "", "", ""},
      // Monthly by date.
      {"31 on 15 March: end of February", "2026-03-15", "2", "31", "", "", "02/28/2026 22:00"},
      {"31 on 15 March of a leap year: 29 February", "2024-03-15", "2", "31", "", "",
       "02/29/2024 22:00"},
      {"31 on 15 May: 30 April", "2026-05-15", "2", "31", "", "", "04/30/2026 22:00"},
      {"31 on 15 February: 31 January", "2026-02-15", "2", "31", "", "", "01/31/2026 22:00"},
      {"date list across the year end", "2026-01-10", "2", "20", "", "", "12/20/2025 22:00"},
      {"a day earlier this month", "2026-03-20", "2", "1,15", "", "", "03/15/2026 22:00"},
      {"only today's day: last month", "2026-03-15", "2", "15", "", "", "02/15/2026 22:00"},
      {"today's day and a later one: the later one last month", "2026-03-15", "2", "15,20", "", "",
       "02/20/2026 22:00"},
      {"date list: the last item below wins, not the latest day", "2026-03-15", "2", "10,5", "", "",
       "03/05/2026 22:00"},
      {"no dates, no week: no window", "2026-03-15", "2", "", "", "", ""},
      {"padded items are dates as written", "2026-03-01", "2", "2, 3", "", "", "02/03/2026 22:00"},
      {"a blank before the day", "2026-03-01", "2", " 5", "", "", "02/05/2026 22:00"},
      {"a blank after the day", "2026-03-01", "2", "15 ,1", "", "", "02/15/2026 22:00"},
      // Monthly by weekday: Monday (2) unless stated.
      {"week 2 after this month's: this month", "2026-03-20", "2", "", "2", "2",
       "03/09/2026 22:00"},
      {"week 2 on that very day: last month", "2026-03-09", "2", "", "2", "2", "02/09/2026 22:00"},
      {"week 1 on New Year's Day: December", "2026-01-01", "2", "", "1", "5", "12/04/2025 22:00"},
      {"week 5 before this month's fifth: last month's last Monday", "2026-03-20", "2", "", "5",
       "2", "02/23/2026 22:00"},
      {"week 5 after this month's fifth", "2026-03-31", "2", "", "5", "2", "03/30/2026 22:00"},
      {"week 0 after the last Friday", "2026-03-31", "2", "", "0", "6", "03/27/2026 22:00"},
      {"week 0 early in January: December's last Friday", "2026-01-10", "2", "", "0", "6",
       "12/26/2025 22:00"},
      {"week 5 in leap February", "2024-03-01", "2", "", "5", "5", "02/29/2024 22:00"},
      {"week beyond 5: no window", "2026-03-20", "2", "", "6", "2", ""},
      {"other types: no window", "2026-03-20", "4", "1", "", "2", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Passed as a modifiable string because the function may rewrite the week.
    std::string week = row.week;
    EXPECT_EQ(
        LastScheduledWindowCalc(row.reference, row.type, row.dates, week, row.weekdays, "2200"),
        row.expected);
  }
}

TEST(LastScheduledWindow, WeekZeroBecomesFiveAndTheStartGetsItsColon) {
  std::string week = "0";
  // Week "0" is rewritten to "5" and still finds the last Friday. The colon goes before the last
  // two characters: "0930" becomes "09:30".
  EXPECT_EQ(LastScheduledWindowCalc("2026-03-31", "2", "", week, "6", "0930"), "03/27/2026 09:30");
  EXPECT_EQ(week, "5");
  week = "";
  // "945" becomes "9:45" with no padding, and an empty week stays empty.
  EXPECT_EQ(LastScheduledWindowCalc("2026-03-04", "1", "", week, "2", "945"), "03/02/2026 9:45");
  EXPECT_EQ(week, "");
}

TEST(LastScheduledWindow, ErrorsReachTheCaller) {
  struct Row {
    const char* name;
    const char* reference;
    const char* type;
    const char* dates;
    const char* week;
    const char* weekdays;
    const char* start;
    int number;
  };
  // Every error is thrown to the caller rather than logged. An empty date item is a Type mismatch,
  // although empty weekday items are skipped. 29 February 2100 is rejected as a date here, even
  // though PreviousMonthDate produces it. A one-character start such as "5" cannot take its colon
  // and throws 5.
  const Row rows[] = {
      {"weekday item not a number", "2026-03-04", "1", "", "", "2,x", "2200", 13},
      {"date item not a number", "2026-03-15", "2", "1,x", "", "", "2200", 13},
      {"empty date item is not skipped", "2026-03-15", "2", "1,,15", "", "", "2200", 13},
      {"week not a number", "2026-03-15", "2", "", "x", "2", "2200", 13},
      {"weekday of a week schedule not a number", "2026-03-15", "2", "", "2", "Mon", "2200", 13},
      {"reference date not a date", "2026-02-30", "1", "", "", "2", "2200", 13},
      {"every fourth year: 29 February 2100 is no date", "2100-03-15", "2", "31", "", "", "2200",
       13},
      {"start too short to take its colon", "2026-03-04", "1", "", "", "2", "5", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string week = row.week;
    try {
      LastScheduledWindowCalc(row.reference, row.type, row.dates, week, row.weekdays, row.start);
      // Reaching this line means nothing was thrown, which fails the row.
      ADD_FAILURE() << "expected error " << row.number;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), row.number);
    }
  }
}

}  // namespace
}  // namespace zv
