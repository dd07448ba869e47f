// Random schedules and moments against a slow model that lists, day by day, the windows a
// schedule opens. The model shares no code with the calendar beyond the plain date arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "schedule/deployment_window.h"
#include "schedule/window_calendar.h"
#include "support/temp_machine.h"
#include "util/date_time.h"

namespace zv {
namespace {

struct Schedule {
  // The six schedule texts exactly as the calendar takes them, kept as strings so malformed items
  // reach both the model and the code.
  std::string type, dates, week, weekdays, start, end;
};

std::string describe(const Schedule& s, const DateTime& now) {
  // Failure text naming every schedule field and the moment as 14 digits, so a failing random case
  // can be reproduced by hand.
  return "type=" + s.type + " dates=[" + s.dates + "] week=[" + s.week + "] weekdays=[" +
         s.weekdays + "] " + s.start + "-" + s.end + " now=" + formatDigits14(now);
}

// ---- the model ------------------------------------------------------------------------------

std::vector<std::string> items(const std::string& list) {
  // Starts with one empty item, so "" yields {""} and "1," yields {"1", ""}. There is always one
  // more item than there are commas.
  std::vector<std::string> out(1);
  for (char c : list) {
    if (c == ',')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

bool listsNumber(const std::string& list, int n) {
  const std::vector<std::string> all = items(list);
  // Only an item whose text is exactly the decimal number matches: "05", " 15" and "12" never
  // match 5, 15 or 1.
  return std::find(all.begin(), all.end(), std::to_string(n)) != all.end();
}

// The stored list is read with one text replacement: the first of the month-end rules whose
// day text appears anywhere in it.
std::string monthEndList(const std::string& list, int monthLength) {
  // The rules are tried in order and only the first whose month length matches and whose text
  // occurs is applied. For a 29-day month, "1,30,31" hits {29, "31", "29"} first and becomes
  // "1,30,29", so 30 is left as it is.
  const struct {
    int length;
    std::string from, to;
  } rules[] = {{30, "31", "30"}, {29, "31", "29"}, {28, "31", "28"},
               {29, "30", "29"}, {28, "30", "28"}, {28, "29", "28"}};
  for (const auto& r : rules) {
    if (r.length != monthLength || list.find(r.from) == std::string::npos) continue;
    std::string out;
    // Replaces every non-overlapping occurrence from left to right, even inside a longer item: in
    // a 28-day month "131" becomes "128".
    for (size_t i = 0; i < list.size();) {
      if (list.compare(i, r.from.size(), r.from) == 0) {
        out += r.to;
        i += r.from.size();
      } else {
        out += list[i++];
      }
    }
    return out;
  }
  return list;
}

int weekdaysOfKindInMonth(int year, int month, int wd) {
  int n = 0;
  // Counts the days of the month whose weekday number, as util's weekday gives it, equals wd.
  for (int d = 1; d <= daysInMonth(year, month); ++d)
    if (weekday(makeDate(year, month, d)) == wd) ++n;
  return n;
}

bool opensOn(const Schedule& s, const DateTime& day) {
  const int length = daysInMonth(day.year, day.month);
  const int wd = weekday(day);
  // Types 1 and 3 open on the listed weekday numbers and ignore dates and week.
  if (s.type == "1" || s.type == "3") return listsNumber(s.weekdays, wd);
  // Any type other than 1, 2 or 3 opens every day as long as the weekday text is non-empty,
  // whatever it holds.
  if (s.type != "2") return !s.weekdays.empty();
  std::string dates = s.dates;
  // Fifth week in a month without a fifth such weekday: the month's last day.
  if (s.week == "5" && weekdaysOfKindInMonth(day.year, day.month, std::stoi(s.weekdays)) != 5)
    dates = std::to_string(length);
  // A date list, or the fallback day, is first rewritten by the month-end rule, then matched item
  // by item against the day of the month.
  if (!dates.empty()) return listsNumber(monthEndList(dates, length), day.day);
  // Type 2 with neither dates nor week opens every day if the weekday text is non-empty.
  if (s.week.empty()) return !s.weekdays.empty();
  if (wd != std::stoi(s.weekdays)) return false;
  // Week 0 is the last such weekday: the same weekday a week later falls outside the month.
  if (s.week == "0") return day.day + 7 > length;
  // Days 1–7 are week 1, days 8–14 week 2, and so on. Week 5 with five such weekdays is therefore
  // days 29–31.
  return (day.day - 1) / 7 + 1 == std::stoi(s.week);
}

int minutesOf(const std::string& hhmm) {
  // Takes the hour from positions 0–1 and the minute from 3–4, so it relies on the "HH:MM" shape
  // that hhmm produces.
  return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2));
}

struct Window {
  DateTime from, to;
};

struct Expected {
  std::string verdict;
  std::optional<Window> published;
};

// Builds today's window and, only for windows past midnight, yesterday's. The first one that
// strictly contains now gives "Y" with its bounds. A start equal to the end gives an empty window
// that is never open.
Expected model(const Schedule& s, const DateTime& now) {
  const int from = minutesOf(s.start), to = minutesOf(s.end);
  const auto windowOf = [&](const DateTime& day) {
    // When the end is earlier than the start, the window ends on the next day. For 22:00–02:00 on
    // Monday the end is Tuesday 02:00.
    return Window{addSeconds(day, from * 60), addSeconds(day, (to >= from ? 0 : 86400) + to * 60)};
  };
  const DateTime today = dateOnly(now);
  const DateTime yesterday = addDays(today, -1);
  std::optional<Window> ofToday, ofYesterday;
  if (opensOn(s, today)) ofToday = windowOf(today);
  // Yesterday is tested only when the start is strictly after the end. A same-day window seen
  // after midnight publishes nothing.
  if (from > to && opensOn(s, yesterday)) ofYesterday = windowOf(yesterday);
  // Today's window is checked before yesterday's, and both bounds are exclusive.
  for (const auto& w : {ofToday, ofYesterday})
    if (w && w->from < now && now < w->to) return {"Y", w};
  // Closed: the bounds of the later-tested day that opened, yesterday's past-midnight window
  // before today's.
  return {"N", ofYesterday ? ofYesterday : ofToday};
}

// ---- random schedules -----------------------------------------------------------------------

class Random {
 public:
  // A fixed seed gives the same sequence every run, so a failure repeats.
  explicit Random(uint64_t seed) : engine_(seed) {}
  // Returns 0 to n-1. n must be positive.
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    // Picks one element of v using below(), so v must not be empty.
    return v[below(static_cast<int>(v.size()))];
  }

 private:
  std::mt19937_64 engine_;
};

std::string hhmm(int minutes) {
  char buf[8];
  // Zero-pads both fields to "HH:MM". Minutes below 24*60 always fit the buffer.
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return buf;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  // Puts commas only between parts, so an empty part shows up as ",," or as a leading or trailing
  // comma.
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

// Each weekday 1–7 is kept with a 35% chance. Unclean lists are shuffled, sometimes get an empty
// item, and sometimes get "12" or "8", which match no weekday.
std::string randomWeekdayList(Random& r, bool clean) {
  std::vector<int> days;
  for (int d = 1; d <= 7; ++d)
    if (r.chance(35)) days.push_back(d);
  // The shuffle engine is seeded from r, so the whole case stays reproducible from the test's
  // seed.
  if (!clean) std::shuffle(days.begin(), days.end(), std::mt19937(r.below(1000)));
  std::vector<std::string> parts;
  for (int d : days) parts.push_back(std::to_string(d));
  if (!clean && r.chance(15))
    parts.insert(parts.begin() + r.below(static_cast<int>(parts.size()) + 1), "");
  if (!clean && r.chance(10)) parts.push_back(r.chance(50) ? "12" : "8");
  return joined(parts);
}

std::string randomDateList(Random& r, bool clean) {
  std::vector<int> days;
  const int n = 1 + r.below(4);
  // Half the items fall on 28–31 so that the month-end folding is hit often.
  for (int i = 0; i < n; ++i) days.push_back(r.chance(50) ? 28 + r.below(4) : 1 + r.below(31));
  // Clean lists are sorted and deduplicated. The last-window property holds only for ascending
  // lists.
  if (clean) {
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
  }
  std::vector<std::string> parts;
  for (int d : days) parts.push_back(std::to_string(d));
  // Texts that no day may match: "131" and "310" contain month-end digits, while "05" and " 15"
  // carry a leading zero or blank.
  if (!clean && r.chance(15)) parts.push_back(r.pick<std::string>({"131", "05", " 15", "310"}));
  return joined(parts);
}

Schedule randomSchedule(Random& r, bool clean) {
  Schedule s;
  // Clean schedules draw only kinds 0–3, which are weekly, by date and by week. Unclean ones add
  // type 2 with neither dates nor week, and the other types.
  const int kind = r.below(clean ? 4 : 7);
  switch (kind) {
    case 0:
      s.type = r.chance(50) ? "1" : "3";
      s.weekdays = randomWeekdayList(r, clean);
      break;
    case 1:
      s.type = "2";
      s.dates = randomDateList(r, clean);
      break;
    case 2:
    case 3:
      s.type = "2";
      // below(6) gives 0–5: weeks 1–4, 5 for the fifth and 0 for the last.
      s.week = std::to_string(r.below(6));  // 1-4, 5 and 0 for the last
      s.weekdays = std::to_string(1 + r.below(7));
      break;
    case 4:
      s.type = "2";  // neither dates nor week
      s.weekdays = r.chance(70) ? std::to_string(1 + r.below(7)) : "";
      break;
    default:
      s.type = r.pick<std::string>({"4", "", "0"});
      s.weekdays = r.chance(70) ? randomWeekdayList(r, false) : "";
      break;
  }
  const int from = r.below(24 * 60);
  // One schedule in ten has a start equal to its end, a window that is never open.
  const int to = r.chance(10) ? from : r.below(24 * 60);
  s.start = hhmm(from);
  s.end = hhmm(to);
  return s;
}

// Days of 2023-2029, month ends and the first days of months more often than not.
DateTime randomDay(Random& r, int firstYear, int years) {
  const int year = firstYear + r.below(years);
  const int month = 1 + r.below(12);
  const int length = daysInMonth(year, month);
  const int day =
      r.chance(40) ? (r.chance(50) ? length - r.below(3) : 1 + r.below(2)) : 1 + r.below(length);
  return makeDate(year, month, day);
}

// Near a bound to the second half of the time, anywhere in the day otherwise.
DateTime randomMoment(Random& r, const Schedule& s) {
  // Any day in 2023 through 2029.
  DateTime day = randomDay(r, 2023, 7);
  if (r.chance(50)) return addSeconds(day, r.below(86400));
  const int bound = minutesOf(r.chance(50) ? s.start : s.end) * 60;
  // Within two seconds of the chosen bound: bound plus 0–4 seconds, minus 2.
  return addSeconds(day, bound + r.below(5) - 2);
}

TEST(DeploymentWindowProperty, AgreesWithTheDayByDayModel) {
  test::TempMachine m;
  zv::Run& run = m.run();
  // 3000 schedules at four moments each, drawn from one fixed seed.
  Random r(20260302);
  for (int i = 0; i < 3000; ++i) {
    const Schedule s = randomSchedule(r, false);
    for (int k = 0; k < 4; ++k) {
      const DateTime now = randomMoment(r, s);
      const Expected want = model(s, now);
      // Sentinels show whether GetDepPatchTimeFrame published bounds or remaining milliseconds.
      // Without them a value left over from the previous case could pass.
      run.state.WindowStartStamp = "untouched";
      run.state.WindowEndStamp = "untouched";
      run.state.WindowRemainingMs = -7;
      // Copies, because GetDepPatchTimeFrame rewrites the texts it is given.
      std::string start = s.start, end = s.end, weekdays = s.weekdays, type = s.type,
                  dates = s.dates, week = s.week;
      const std::string got =
          GetDepPatchTimeFrame(run, start, end, weekdays, type, dates, week, now);
      const RunState& st = run.state;
      bool same = got == want.verdict;
      // When the model has a window, both stamps and WindowEndTime must match it, whether the
      // verdict is "Y" or "N". Otherwise the stamps must still hold their sentinels.
      if (want.published) {
        same = same && st.WindowStartStamp == formatDigits14(want.published->from) &&
               st.WindowEndStamp == formatDigits14(want.published->to) &&
               st.WindowEndTime == want.published->to;
      } else {
        same = same && st.WindowStartStamp == "untouched" && st.WindowEndStamp == "untouched";
      }
      const int64_t ms =
          want.verdict == "Y" ? (toSeconds(want.published->to) - toSeconds(now)) * 1000 : -7;
      same = same && st.WindowRemainingMs == ms;
      ASSERT_TRUE(same) << describe(s, now) << "\n got " << got << " " << st.WindowStartStamp << "-"
                        << st.WindowEndStamp << " " << st.WindowRemainingMs << "\n want "
                        << want.verdict << " "
                        << (want.published ? formatDigits14(want.published->from) + "-" +
                                                 formatDigits14(want.published->to)
                                           : "nothing");
    }
  }
  // None of the 12,000 generated cases may log anything, malformed lists included.
  EXPECT_TRUE(m.logRecords().empty());
}

// With lists in ascending order, the last window before today is the latest day before today on
// which the schedule opens, a fifth week counting as the month's last such weekday.
std::string modelLastWindow(const Schedule& s, const DateTime& today) {
  // Eighty days spans more than two months, so every weekly or monthly rule that the clean
  // generator can produce, and that opens at all, is found.
  for (int back = 1; back <= 80; ++back) {
    const DateTime d = addDays(today, -back);
    const int length = daysInMonth(d.year, d.month);
    bool opens = false;
    if (s.type == "2" && s.week.empty()) {
      for (const std::string& item : items(s.dates))
        if (!item.empty() && std::min(std::stoi(item), length) == d.day) opens = true;
    } else if (s.type == "2") {
      const int week = std::stoi(s.week);
      // Week 0 and week 5 both mean the month's last such weekday. Other weeks use the 7-day
      // blocks from day 1.
      opens = weekday(d) == std::stoi(s.weekdays) &&
              (week == 0 || week == 5 ? d.day + 7 > length : (d.day - 1) / 7 + 1 == week);
    } else {
      opens = listsNumber(s.weekdays, weekday(d));
    }
    if (opens) {
      char buf[32];
      // MM/DD/YYYY, then a space, then the start text as written, for example "02/28/2026 22:00".
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d ", d.month, d.day, d.year);
      return buf + s.start;
    }
  }
  return "";
}

TEST(LastScheduledWindowProperty, AscendingListsGiveTheLatestEarlierWindow) {
  Random r(4242);
  for (int i = 0; i < 3000; ++i) {
    Schedule s = randomSchedule(r, true);
    // Years divisible by 4 are the leap years between 2001 and 2099.
    const DateTime today = randomDay(r, 2001, 99);
    // Copied because LastScheduledWindowCalc may rewrite the week text: 0 becomes 5.
    std::string week = s.week;
    const std::string got =
        LastScheduledWindowCalc(formatIsoDate(today), s.type, s.dates, week, s.weekdays,
                                s.start.substr(0, 2) + s.start.substr(3, 2));
    ASSERT_EQ(got, modelLastWindow(s, today)) << describe(s, today);
  }
}

}  // namespace
}  // namespace zv
