/*
 * Implements the calendar subcommand. It reads the options, opens the machine, loads the policy
 * document and keeps its last schedule element. It then asks the program's own
 * FindDeploymentWindow, day by day, whether a window opens on each day of the range. The windows
 * found feed both a month grid, marked by their YYYYMMDD start, and a list of start and end
 * stamps. LastScheduledWindowCalc then gives the last window before the first day. Errors that the
 * program's routines report are collected without stopping, and only the first is printed; any
 * other RuntimeError ends the command with status 1.
 */
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "machine_access.h"
#include "platform/xml_dom.h"
#include "schedule/policy_document.h"
#include "schedule/window_calendar.h"
#include "util/date_time.h"
#include "util/errors.h"
#include "util/text.h"

namespace zvm {

namespace {

const char kHelp[] =
    "usage: zovodav-machine calendar <machine> [--policy WINPATH] [--from YYYY-MM-DD] [--days N]\n"
    "\n"
    "The deployment windows that the machine's policy document (default MSUpd.xml in the\n"
    "program folder) opens on the N days (default 35) from the first day (default the\n"
    "machine's today), worked out by the program's own window rules: a month grid with the\n"
    "days a window opens marked *, each window with its start and end (a window past midnight\n"
    "ends the next day), and the last scheduled window before the first day, as the program\n"
    "records it. With several policy elements the last one is in force, as in the program.\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line on stderr), 2 wrong usage.\n";

constexpr int kDefaultDays = 35;
constexpr int kMostDays = 3660;

// Wrong usage returns 2 and failure returns 1, matching the exit statuses in kHelp.
int usage(const std::string& why) {
  std::fprintf(stderr, "zovodav-machine calendar: %s (see zovodav-machine calendar --help)\n",
               why.c_str());
  return 2;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "zovodav-machine calendar: %s\n", why.c_str());
  return 1;
}

std::optional<zv::DateTime> parseDay(const std::string& text) {
  int y = 0;
  int m = 0;
  int d = 0;
  char rest = 0;
  // The length must be exactly 10, and sscanf must fill exactly three items, since a trailing
  // character would make it four. "2028-02-30" fails isValidDate, and years below 100 are
  // rejected.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3 ||
      !zv::isValidDate(y, m, d) || y < 100) {
    return std::nullopt;
  }
  return zv::makeDate(y, m, d);
}

struct Window {
  std::string start;  // YYYYMMDDHHMMSS
  std::string end;
};

// "2028-02-01 22:00:00" from YYYYMMDDHHMMSS.
std::string stampText(const std::string& s) {
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) + ":" +
         s.substr(10, 2) + ":" + s.substr(12, 2);
}

// The program's verdict just after the day's start time tells whether the day opens a window:
// yesterday's window past midnight has ended by then.
std::optional<Window> windowOpenedOn(const zv::PolicySchedule& p, const zv::DateTime& day,
                                     std::vector<zv::CalendarError>& errors) {
  // Without both a start and an end time, no day opens a window.
  if (p.windowStart.empty() || p.windowEnd.empty()) return std::nullopt;
  // Probes one second after that day's window start: start 22:00 on 2028-02-01 gives 2028-02-01
  // 22:00:01.
  const zv::DateTime probe = zv::addSeconds(zv::atTimeOf(day, p.windowStart), 1);
  zv::PolicySchedule w = p;
  const zv::DeploymentWindow found = zv::FindDeploymentWindow(
      w.windowStart, w.windowEnd, w.weekdays, w.scheduleType, w.monthDates, w.monthWeek, probe);
  errors.insert(errors.end(), found.errors.begin(), found.errors.end());
  // Only a "Y" verdict for a window starting on this same day counts, so a window the program
  // finds for another day is not listed twice.
  if (found.verdict != "Y" || found.startStamp->substr(0, 8) != zv::formatDigits8(day))
    return std::nullopt;
  return Window{*found.startStamp, *found.endStamp};
}

std::string withoutTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void printMonth(int year, int month, const std::set<std::string>& marked) {
  std::string title = std::string(zv::monthName(month)) + " " + std::to_string(year);
  // Centres the title over the 28-character grid of seven 4-character cells: "March 2028" gets 9
  // leading spaces.
  std::printf("%*s%s\n", static_cast<int>((28 - title.size()) / 2), "", title.c_str());
  std::printf(" Su  Mo  Tu  We  Th  Fr  Sa\n");
  zv::DateTime day = zv::makeDate(year, month, 1);
  // Sunday is weekday 1, matching the Su-first header and the line break after weekday 7; each
  // earlier day of the week indents the first cell by 4 blanks.
  std::string line(static_cast<size_t>(4 * (zv::weekday(day) - 1)), ' ');
  for (; day.month == month; day = zv::addDays(day, 1)) {
    char cell[8];
    // Each cell is four characters, the day in three and then '*' or a blank, for example " 14*".
    std::snprintf(cell, sizeof cell, "%3d%c", day.day,
                  marked.count(zv::formatDigits8(day)) != 0 ? '*' : ' ');
    line += cell;
    if (zv::weekday(day) == 7) {
      // Trailing blanks are trimmed, so a week ending on an unmarked day leaves no space at the
      // end of the line.
      std::printf("%s\n", withoutTrailingBlanks(line).c_str());
      line.clear();
    }
  }
  if (!line.empty()) std::printf("%s\n", withoutTrailingBlanks(line).c_str());
  std::printf("\n");
}

}  // namespace

int calendarCommand(const std::vector<std::string>& args) {
  if (wantsHelp(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::vector<std::string> operands;
  std::optional<std::string> policyPath;
  std::optional<std::string> fromText;
  std::optional<std::string> daysText;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each of these options takes the next argument as its value, so "--days" given last is a
    // usage error. Operands and options may appear in any order.
    if (a == "--policy" || a == "--from" || a == "--days") {
      if (i + 1 >= args.size()) return usage(a + " without its value");
      (a == "--policy" ? policyPath : a == "--from" ? fromText : daysText) = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option '" + a + "'");
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() != 1) return usage("expected one <machine>");
  int days = kDefaultDays;
  if (daysText) {
    // At most five digits, so stoi cannot overflow; "0" and anything above kMostDays are then
    // rejected as usage errors.
    const bool digits = !daysText->empty() && daysText->size() <= 5 &&
                        daysText->find_first_not_of("0123456789") == std::string::npos;
    days = digits ? std::stoi(*daysText) : 0;
    if (days < 1 || days > kMostDays)
      return usage("--days is a number from 1 to " + std::to_string(kMostDays));
  }
  std::optional<zv::DateTime> from;
  if (fromText) {
    from = parseDay(*fromText);
    if (!from) return usage("--from is a date YYYY-MM-DD, not '" + *fromText + "'");
  }

  std::unique_ptr<zv::Platform> machine = openMachine("calendar", operands[0]);
  if (!machine) return 1;
  try {
    // The default first day is the machine's own today with the time cleared, not the host's.
    if (!from) from = zv::dateOnly(machine->clock().now());
    const std::string path = policyPath.value_or(machine->programFolder() + "\\MSUpd.xml");
    if (!machine->files().fileExists(path)) return fail("no policy document " + path);
    zv::XmlDocument doc;
    if (!doc.load(machine->files(), path))
      return fail("the policy document " + path + " does not load: " + doc.parseError());
    // With several policy elements the last one is used.
    const std::optional<zv::PolicySchedule> policy = zv::lastPolicySchedule(doc);
    if (!policy) return fail("the policy document " + path + " holds no autopatchdeploy element");

    std::vector<zv::CalendarError> errors;
    std::vector<Window> windows;
    std::set<std::string> marked;
    // The range includes both ends: a first day of 2028-02-01 with 35 days ends on 2028-03-06.
    const zv::DateTime last = zv::addDays(*from, days - 1);
    for (zv::DateTime day = *from; day <= last; day = zv::addDays(day, 1)) {
      if (const std::optional<Window> w = windowOpenedOn(*policy, day, errors)) {
        windows.push_back(*w);
        marked.insert(w->start.substr(0, 8));
      }
    }

    // Prints every month from the first day's month to the last day's month inclusive, moving from
    // 12 to 1 of the next year.
    for (int y = from->year, m = from->month; y < last.year || (y == last.year && m <= last.month);
         m == 12 ? (m = 1, ++y) : ++m) {
      printMonth(y, m, marked);
    }
    std::printf("Windows from %s to %s (%s, schedule type %s):\n", zv::formatIsoDate(*from).c_str(),
                zv::formatIsoDate(last).c_str(), path.c_str(), policy->scheduleType.c_str());
    for (const Window& w : windows)
      std::printf("  %s  to  %s\n", stampText(w.start).c_str(), stampText(w.end).c_str());
    if (windows.empty()) std::printf("  none\n");

    std::string week = policy->monthWeek;
    std::string lastWindow;
    try {
      // The window start is passed without colons: "22:00" becomes "2200".
      lastWindow = zv::LastScheduledWindowCalc(zv::formatIsoDate(*from), policy->scheduleType,
                                               policy->monthDates, week, policy->weekdays,
                                               zv::replaceAll(policy->windowStart, ":", ""));
    } catch (const zv::RuntimeError& e) {
      // The error is recorded, and lastWindow stays empty, so "none" is printed.
      errors.push_back({"LastScheduledWindowCalc", e.number(), e.description()});
    }
    std::printf("\nLast scheduled window before %s: %s\n", zv::formatIsoDate(*from).c_str(),
                lastWindow.empty() ? "none" : lastWindow.c_str());
    // Only the first collected error is printed, whatever their number; the exit status is still
    // 0.
    if (!errors.empty()) {
      // The program logs these and goes on; so does the calendar, saying so once.
      std::fprintf(stderr, "zovodav-machine calendar: the program meets error %d (%s) in %s\n",
                   errors.front().number, errors.front().description.c_str(),
                   errors.front().procedure.c_str());
    }
    return 0;
  } catch (const zv::RuntimeError& e) {
    return fail("the policy's schedule cannot be read: " + e.description() + " (" +
                std::to_string(e.number()) + ")");
  }
}

}  // namespace zvm
