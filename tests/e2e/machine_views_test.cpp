// `zovodav-machine ps`, `service` and `calendar`, and what every view does with bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/machine_views_support.h"
#include "schedule/window_calendar.h"
#include "util/date_time.h"

namespace zv::e2e {
namespace {

constexpr char kPolicy[] =
    "C:\\Program Files\\VAZIDA\\Agent\\BaseComponents\\PatchManagement\\MSUpd.xml";

// The process to be listed is a shell script that blocks reading its own "$0.gate" named pipe, so
// it stays alive while `ps` runs and exits only when the test opens the pipe's write end.
TEST(MachineViews, PsListsTheMachinesProcesses) {
  Machine m;
  const std::unique_ptr<Platform> os = openPlatform(m);
  const std::string gate = m.host("C:\\Windows") + "/Blocker.exe.gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  writeFile(m.host("C:\\Windows") + "/Blocker.exe", "#!/bin/sh\nread x < \"$0.gate\"\n");
  ::chmod((m.host("C:\\Windows") + "/Blocker.exe").c_str(), 0700);
  ProcessHandle blocker = os->processes().start("C:\\Windows\\Blocker.exe", "", true);
  ASSERT_TRUE(blocker.valid());
  // The pid comes from the platform's own snapshot, so the test checks that `ps` shows what the
  // program sees; a failed snapshot yields an empty list, leaves pid at 0 and fails the ASSERT_NE
  // below.
  int64_t pid = 0;
  for (const ProcessEntry& e : os->processes().snapshot().value_or(std::vector<ProcessEntry>{}))
    if (e.imageName == "Blocker.exe") pid = e.pid;

  const RunResult r = machineTool(m, {"ps", "@"});
  // Opening the write end lets the script's read return. The gate is released and the process
  // awaited before any ASSERT, so a failed assertion cannot leave Blocker.exe waiting on the pipe
  // for ever.
  const int fd = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(os->processes().wait(blocker, 60000), wait::kObject0);

  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_NE(pid, 0);
  // Each process line is the image name, one or more spaces, the pid and the line end.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\\[System Process\\] +0\n")));
  EXPECT_TRUE(std::regex_search(r.out, std::regex("Blocker\\.exe +" + std::to_string(pid) + "\n")))
      << r.out;
}

TEST(MachineViews, ServiceShowsAndChangesStatesAsTheProgramSeesThem) {
  Machine m;
  // Yields the state word from the line "\n<name> +<STATE> " of `service @ <name>`, or otherwise
  // "exit <code>: <stderr>", so a failed lookup both mismatches and shows its message (hence the
  // "exit" prefix test below).
  const auto state = [&](const std::string& name) {
    const RunResult r = machineTool(m, {"service", "@", name});
    std::smatch found;
    return std::regex_search(r.out, found, std::regex("\n" + name + " +([A-Z_]+) "))
               ? found[1].str()
               : "exit " + std::to_string(r.exitCode) + ": " + r.err;
  };
  RunResult r = machineTool(m, {"service", "@"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* running : {"BITS", "CryptSvc", "EventLog", "wuauserv"})
    EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\n") + running + " +RUNNING ")))
        << running;
  EXPECT_EQ(state("msiserver"), "STOPPED");
  EXPECT_EQ(state("MSISERVER").substr(0, 4), "exit");  // shown under its own name only

  // Starting accepts the name in another case, though the lookup above does not.
  EXPECT_EQ(machineTool(m, {"service", "@", "MSIServer", "start"}).exitCode, 0);
  EXPECT_EQ(state("msiserver"), "RUNNING");
  // A second start of a running service fails with status 1 and the code 1056 in its one-line
  // message.
  r = machineTool(m, {"service", "@", "msiserver", "start"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("(1056)"), std::string::npos) << r.err;
  EXPECT_EQ(machineTool(m, {"service", "@", "BITS", "stop"}).exitCode, 0);
  EXPECT_EQ(state("BITS"), "STOPPED");

  // A fault set for the machine is what the program would meet.
  writeFile(m.root() + "/machine.ini", readFile(m.root() + "/machine.ini") + "CryptSvc=stop:5\r\n");
  // With the fault line appended, the stop fails with code 5 and the service is left running.
  r = machineTool(m, {"service", "@", "CryptSvc", "stop"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("(5)"), std::string::npos) << r.err;
  EXPECT_EQ(state("CryptSvc"), "RUNNING");
}

// A policy document whose one policy element holds the schedule at the positions it is read.
std::string policyXml(const std::string& type, const std::string& dates, const std::string& week,
                      const std::string& weekdays, const std::string& start,
                      const std::string& end) {
  // Items 0–5 fill the first six child positions, so ScheduleType lands at position 6 and ToTime
  // at 11; the loop below fills 12–32, giving 33 children in all.
  std::string xml = "<?xml version=\"1.0\"?><MSUpd><autopatchdeploy>";
  for (int i = 0; i < 6; ++i)
    xml += "<Item" + std::to_string(i) + ">0</Item" + std::to_string(i) + ">";
  xml += "<ScheduleType>" + type + "</ScheduleType><MonthDate>" + dates +
         "</MonthDate><MonthWeek>" + week + "</MonthWeek><WeekDays>" + weekdays +
         "</WeekDays><FromTime>" + start + "</FromTime><ToTime>" + end + "</ToTime>";
  for (int i = 12; i < 33; ++i)
    xml += "<Item" + std::to_string(i) + ">0</Item" + std::to_string(i) + ">";
  return xml + "</autopatchdeploy></MSUpd>";
}

// Both ends are 14 fixed-width digits, so comparing the strings orders them in time.
struct Window {
  std::string start;  // YYYYMMDDHHMMSS
  std::string end;
};

// Collects every line shaped "  YYYY-MM-DD HH:MM:SS  to  YYYY-MM-DD HH:MM:SS"; "2028-02-04
// 22:00:00" becomes "20280204220000" by joining the six captured groups of each end.
std::vector<Window> windowsShown(const std::string& out) {
  std::vector<Window> windows;
  const std::regex line(
      "  (\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)  to  "
      "(\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\n");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    std::string a;
    std::string b;
    for (int i = 1; i <= 6; ++i) a += (*it)[i].str();
    for (int i = 7; i <= 12; ++i) b += (*it)[i].str();
    windows.push_back({a, b});
  }
  return windows;
}

TEST(MachineViews, CalendarAgreesWithTheProgramsVerdictEveryHalfHour) {
  struct Row {
    const char* name;
    std::string type, dates, week, weekdays, start, end;
    std::vector<std::string> someStarts;  // windows the calendar must list
    const char* lastBefore;
  };
  // Traced dates: 2028-02-04 is a Friday and 2028-02-28 a Monday. A 31st in a shorter month is
  // expected on its last day (Feb 29, Apr 30). Feb, Mar and Apr 2028 have no fifth Monday, and
  // their expected starts are the month's last day; May 29 is a real fifth Monday. Jan 28 is the
  // Friday before the Monday Jan 31.
  const Row rows[] = {
      {"past midnight, Monday Wednesday Friday",
       "1",
       "",
       "",
       "2,4,6",
       "22:00",
       "02:00",
       {"20280204220000", "20280228220000", "20280301220000"},
       "01/28/2028 22:00"},
      {"the 15th and the 31st",
       "2",
       "15,31",
       "",
       "",
       "09:00",
       "11:30",
       {"20280215090000", "20280229090000", "20280331090000", "20280430090000"},
       "01/15/2028 09:00"},
      {"fifth Monday",
       "2",
       "",
       "5",
       "2",
       "20:00",
       "23:00",
       {"20280131200000", "20280229200000", "20280331200000", "20280430200000", "20280529200000"},
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    writeFile(m.host(kPolicy),
              policyXml(row.type, row.dates, row.week, row.weekdays, row.start, row.end));
    // From the day before February, so a window reaching past midnight into it is listed.
    const RunResult r = machineTool(m, {"calendar", "@", "--from", "2028-01-31", "--days", "122"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::vector<Window> windows = windowsShown(r.out);
    for (const std::string& start : row.someStarts) {
      bool listed = false;
      for (const Window& w : windows) listed = listed || w.start == start;
      EXPECT_TRUE(listed) << start << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("February 2028"), std::string::npos);
    if (row.lastBefore != nullptr) {
      EXPECT_NE(
          r.out.find(std::string("Last scheduled window before 2028-01-31: ") + row.lastBefore),
          std::string::npos)
          << r.out;
    }

    int inside = 0;
    // Each half-hour instant from Feb 1 to just before June 1 is judged by FindDeploymentWindow
    // and by the listed windows. Starts and ends fall on whole or half hours, so the walk lands
    // exactly on window edges.
    for (DateTime t = makeDate(2028, 2, 1); t < makeDate(2028, 6, 1); t = addSeconds(t, 1800)) {
      std::string start = row.start, end = row.end, weekdays = row.weekdays, type = row.type,
                  dates = row.dates, week = row.week;
      const bool program =
          FindDeploymentWindow(start, end, weekdays, type, dates, week, t).verdict == "Y";
      const std::string now = formatDigits14(t);
      bool calendar = false;
      // Both bounds are strict: an instant exactly at a window's start or end counts as outside,
      // and the program's verdict must agree.
      for (const Window& w : windows) calendar = calendar || (w.start < now && now < w.end);
      // ASSERT ends the whole test at the first disagreeing instant, naming it.
      ASSERT_EQ(calendar, program) << now;
      inside += program ? 1 : 0;
    }
    // Stops a row from passing by both sides saying "never".
    EXPECT_GT(inside, 0);
  }
}

TEST(MachineViews, CalendarMarksWindowDaysInTheMonthGrid) {
  Machine m;
  writeFile(m.host(kPolicy), policyXml("2", "15,31", "", "", "09:00", "11:30"));
  const RunResult r = machineTool(m, {"calendar", "@", "--from", "2028-02-01", "--days", "29"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("       February 2028\n Su  Mo  Tu  We  Th  Fr  Sa\n"), std::string::npos)
      << r.out;
  // February 2028 begins on a Tuesday; the 15th is marked, and the 31st falls back to the 29th, a
  // Saturday that ends its grid row.
  EXPECT_NE(r.out.find(" 13  14  15*"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 27  28  29*\n"), std::string::npos) << r.out;
  // 29 days from Feb 1 end on Feb 29, so no March grid appears.
  EXPECT_EQ(r.out.find("March"), std::string::npos);
}

TEST(MachineViews, BadInputIsOneLineANonZeroStatusAndNoChange) {
  Machine m;
  writeFile(m.host(kPolicy), policyXml("1", "", "", "2", "22:00", "02:00"));
  // Snapshot of every file, compared after all rows to show no refused command wrote anything.
  const auto before = folderFiles(m.root());
  // A sibling of the machine folder; each row checks that no command creates it.
  const std::string nowhere = m.root() + "/../nowhere";
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const Row rows[] = {
      {{"reg", nowhere, "query", "HKCU\\Software"}, 1, "no machine folder"},
      {{"reg", nowhere, "add", "HKCU\\Software\\x", "/f"}, 1, "no machine folder"},
      {{"reg", "@", "frob", "HKCU\\Software"}, 1, "unknown verb"},
      {{"reg", "@", "add", "HKCU\\Software\\\\x", "/f"}, 1, "Invalid key name"},
      {{"reg", "@", "query", "Software\\x"}, 1, "Invalid key name"},
      {{"reg", "@", "add", "HKCU\\Software\\x", "/t", "REG_FOO", "/d", "1", "/f"},
       1,
       "Invalid value type"},
      {{"reg", "@", "add", "HKCU\\Software\\x", "/t", "REG_LINK", "/d", "1", "/f"},
       1,
       "Invalid value type"},
      {{"reg", "@", "delete", "HKCU\\Software\\Missing", "/f"}, 1, "unable to find"},
      {{"reg", "@", "export", "HKCU\\Software", "relative.reg", "/y"}, 1, "Windows path"},
      {{"ini", nowhere, "set", "C:\\a.ini", "s", "k", "v"}, 1, "no machine folder"},
      {{"ini", "@", "frob", "C:\\a.ini", "s", "k"}, 2, "unknown verb"},
      {{"ps", nowhere}, 1, "no machine folder"},
      {{"ps", "@", "extra"}, 2, "expected <machine>"},
      {{"service", nowhere}, 1, "no machine folder"},
      {{"service", "@", "BITS", "restart"}, 2, "unknown action"},
      {{"service", "@", "NoSuchService"}, 1, "no service"},
      {{"service", "@", "NoSuchService", "start"}, 1, "(1060)"},
      {{"calendar", nowhere}, 1, "no machine folder"},
      {{"calendar", "@", "--from", "2028-02-30"}, 2, "--from"},
      {{"calendar", "@", "--days", "0"}, 2, "--days"},
      {{"calendar", "@", "--policy", "C:\\missing.xml"}, 1, "no policy document"},
      {{"frob", "@"}, 2, "unknown command"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& a : row.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const RunResult r = machineTool(m, row.args);
    EXPECT_EQ(r.exitCode, row.exitCode);
    if (row.says != nullptr) {
      EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // An unknown command is exempt from the one-line rule.
    if (row.args[0] != "frob") {
      // The first newline must be the last character: exactly one line.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    }
    EXPECT_FALSE(fileExists(nowhere));
  }
  EXPECT_EQ(folderFiles(m.root()), before);
}

TEST(MachineViews, EveryViewHasHelp) {
  Machine m;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"reg", "--help"},
                                               {"reg", "@", "query", "/?"},
                                               {"ini", "--help"},
                                               {"ps", "--help"},
                                               {"service", "--help"},
                                               {"calendar", "--help"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = machineTool(m, args);
    EXPECT_EQ(r.exitCode, 0);
    // Position 0: the output opens with the usage line for that command.
    EXPECT_EQ(r.out.find("usage: zovodav-machine " + args[0]), 0u) << r.out;
    EXPECT_TRUE(r.err.empty());
  }
}

}  // namespace
}  // namespace zv::e2e
