// The engine launch, the watchdog and the instance checks against a patch engine played in
// memory: it runs until it is ended, and its log changes from one poll to the next.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/instance_checks.h"
#include "engine/process_launch.h"
#include "platform/errors.h"
#include "run/readers.h"
#include "support/platform_overlay.h"
#include "support/temp_machine.h"
#include "util/text.h"

namespace zv {
namespace {

using test::TempMachine;

// The engine image. The fixture writes an empty file here so that the launch finds it, and the
// fake process table names it by the part after the last backslash.
constexpr char kEngine[] =
    "C:\\Program Files\\VAZIDA\\Agent\\BaseComponents\\PatchManagement\\DIRUzi.exe";
// The log the watchdog polls. Tests append to it so that its last line is the one a poll reads.
constexpr char kEngineLog[] =
    "C:\\Program Files\\VAZIDA\\Agent\\BaseComponents\\PatchManagement\\ApplicationLog\\"
    "wppatchmanagement_2001_patchlog.log";
// The parameters of a deployment launch, leading blank included. An assessment is launched with a
// single blank instead.
constexpr char kJob[] = " C:\\Program Files\\VAZIDA\\Agent\\2001==DE20150000000==1.ini";
// A cache-push line, a search-marker line and a line that is neither. They are the last lines the
// watchdog reacts to.
constexpr char kCachePush[] = "3/2/2026 10:00:00 AM\tPushing Update to Cache Successful : u1";
constexpr char kSearching[] = "3/2/2026 10:00:00 AM\tSearcher. Searching for missing updates";
constexpr char kOther[] = "3/2/2026 10:00:00 AM\tInstalling update u1";

// The clock of the test: each sleep is a poll gone by.
class PollingClock : public FakeClock {
 public:
  using FakeClock::FakeClock;
  // Advances the fake time before counting, then hands the new sleep count to afterSleep. A test
  // can therefore change the log or the processes after sleep k and before poll k+1 reads them.
  void sleepMs(int64_t ms) override {
    FakeClock::sleepMs(ms);
    ++sleeps;
    if (afterSleep) afterSleep(sleeps);
  }
  int sleeps = 0;
  // Stays empty unless runEngine sets it, and runEngine overwrites it on each call.
  std::function<void(int)> afterSleep;
};

// Started programs run until ended; one waited for without limit runs to its end at once.
class ScriptedProcesses : public Processes {
 public:
  // One record for each start call. image feeds both the WMI captions and the snapshot names.
  // running is cleared by an unlimited wait, by terminate or by endEngine.
  struct Process {
    std::string path;
    std::string parameters;
    std::string image;
    bool running = true;
  };

  // Carries the index into started. wait recovers it with dynamic_cast, so a handle of another
  // kind gives kFailed.
  struct Started : ProcessHandle::State {
    explicit Started(size_t i) : index(i) {}
    size_t index;
  };

  // find_last_of gives npos for a path without a backslash, and npos + 1 wraps to 0, so the image
  // is then the whole path. The third argument is ignored.
  ProcessHandle start(const std::string& path, const std::string& parameters, bool) override {
    const size_t slash = path.find_last_of('\\');
    started.push_back({path, parameters, path.substr(slash + 1), true});
    return ProcessHandle(std::make_unique<Started>(started.size() - 1));
  }
  // A negative timeout means waiting without limit: it ends the process and reports kObject0. A
  // limited wait reports kTimeout while the process runs. An index past the end, as left by
  // clearing started, reports kFailed.
  long wait(const ProcessHandle& handle, long timeoutMs) override {
    const auto* s = dynamic_cast<const Started*>(handle.state());
    if (s == nullptr || s->index >= started.size()) return wait::kFailed;
    Process& p = started[s->index];
    if (p.running && timeoutMs < 0) p.running = false;
    return p.running ? wait::kTimeout : wait::kObject0;
  }
  // The other processes come first, then the image of each started process still running.
  std::vector<std::string> wmiProcessCaptions() override {
    std::vector<std::string> out = others;
    for (const Process& p : started) {
      if (p.running) out.push_back(p.image);
    }
    return out;
  }
  // Process ids encode where each entry lives: 0 for the system entry, 1000 + i for others[i], and
  // i + 1 for started[i]. terminate decodes them the same way.
  std::optional<std::vector<ProcessEntry>> snapshot() override {
    std::vector<ProcessEntry> out{{0, "[System Process]"}};
    for (size_t i = 0; i < others.size(); ++i) {
      out.push_back({static_cast<int64_t>(1000 + i), others[i]});
    }
    for (size_t i = 0; i < started.size(); ++i) {
      if (started[i].running) out.push_back({static_cast<int64_t>(i + 1), started[i].image});
    }
    return out;
  }
  // Erasing from others shifts the later entries down, so their ids change in the next snapshot. A
  // started id of 0 or one past the end makes at() throw. The exit code is ignored, and every call
  // is counted.
  bool terminate(int64_t pid, unsigned) override {
    if (pid >= 1000) {
      others.erase(others.begin() + (pid - 1000));
    } else {
      started.at(static_cast<size_t>(pid - 1)).running = false;
    }
    ++terminated;
    return true;
  }
  // Lets a test end the engine as if it had exited on its own.
  void endEngine() {
    for (Process& p : started) p.running = false;
  }

  std::vector<Process> started;
  // Always running unless a test replaces it. The instance checks report it as found running.
  std::vector<std::string> others = {"ZOVOdav.exe"};
  int terminated = 0;
};

class Watchdog : public ::testing::Test {
 protected:
  // The machine and the clock start at the same instant. The overlay gives the run the machine's
  // OS with this fixture's clock and processes. word is the run word handed to TempMachine.
  explicit Watchdog(const std::string& word = "DIRUZI")
      : m(TempMachine::makeTime(2026, 3, 2, 10, 0, 0), word),
        clock(TempMachine::makeTime(2026, 3, 2, 10, 0, 0)),
        platform(m.os(), &clock, &processes),
        run(platform) {
    // The Run built over the overlay starts with the machine's settings and state.
    run.settings = m.run().settings;
    run.state = m.run().state;
    // Without this file the launch starts nothing and fails, as the missing-program test shows.
    m.writeFile(kEngine, "");
    // Made at the start of every run that reaches the engine.
    m.os().files().createFolder(m.installationPath() + "NDatapost");
  }

  // The engine's log gets `line` as its last line.
  void logLine(const std::string& line) { m.os().files().appendText(kEngineLog, line + "\r\n"); }

  // One engine run whose wait limit has passed; `beforePoll(n)` prepares the n-th poll.
  bool runEngine(bool assessment, const std::function<void(int)>& beforePoll = {}) {
    // The two flags are set as opposites, so exactly one of them holds.
    run.state.AssessmentActive = assessment;
    run.state.DeploymentStarted = !assessment;
    // A limited window makes the first wait time out, which hands control to the watchdog.
    run.state.WindowRemainingMs = 60000;
    if (beforePoll) {
      // Poll 1 precedes any sleep, so it is prepared before the launch. After sleep k, poll k + 1
      // is prepared: after three sleeps, the fourth poll sees what beforePoll(4) appended.
      beforePoll(1);
      clock.afterSleep = [beforePoll](int sleeps) { beforePoll(sleeps + 1); };
    }
    return ShellAndWait(run, kEngine, assessment ? " " : kJob);
  }

  // Pairs fields 2 and 3 of each log record, for example "INFO Ran SuccessFully".
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& r : m.logRecords()) out.push_back(r.at(2) + " " + r.at(3));
    return out;
  }
  // Counts the records whose message field matches exactly.
  int count(const std::string& message) {
    int n = 0;
    for (const auto& r : m.logRecords()) n += r.at(3) == message ? 1 : 0;
    return n;
  }
  bool restarted() const {
    // The watchdog's relaunch is a second start with empty parameters.
    return processes.started.size() == 2 && processes.started[1].parameters.empty();
  }

  // Members initialise in declaration order, so clock and processes exist before the overlay takes
  // their addresses, and the overlay exists before run.
  TempMachine m;
  PollingClock clock;
  ScriptedProcesses processes;
  test::PlatformOverlay platform;
  zv::Run run;
};

TEST_F(Watchdog, AnEngineEndingInTimeIsARun) {
  processes.others.clear();
  // A negative window makes the wait unlimited, so the fake engine ends at once and the wait
  // reports kObject0.
  run.state.WindowRemainingMs = -1;
  EXPECT_TRUE(ShellAndWait(run, kEngine, " "));
  ASSERT_EQ(processes.started.size(), 1U);
  EXPECT_EQ(processes.started[0].parameters, " ");
  const auto records = m.logRecords();
  EXPECT_EQ(records.back(), (std::vector<std::string>{"ModReboot", "ShellAndWait", "INFO",
                                                      "Ran SuccessFully", "", "", ""}));
}

TEST_F(Watchdog, AMissingProgramStartsNothingAndTheWaitFails) {
  EXPECT_FALSE(ShellAndWait(run, "C:\\Tools\\missing.exe", " PREKB"));
  EXPECT_TRUE(processes.started.empty());
  const auto records = m.logRecords();
  EXPECT_EQ(records.back(), (std::vector<std::string>{"ModReboot", "ShellAndWait", "EREOR",
                                                      "Unable to run SuccessFully", "-1", "", ""}));
}

// A deployment log ending in a line that is neither marker makes the first poll, before any sleep,
// relaunch the engine. The run is then marked interrupted with the launch time, and the window is
// set to -1.
TEST_F(Watchdog, ADeploymentWithoutEitherMarkerIsRestartedOnTheFirstPoll) {
  logLine(kOther);
  EXPECT_FALSE(runEngine(false));
  EXPECT_EQ(clock.sleeps, 0);
  ASSERT_TRUE(restarted());
  EXPECT_EQ(processes.started[0].parameters, kJob);
  EXPECT_EQ(run.state.WindowRemainingMs, -1);
  EXPECT_TRUE(run.state.DeploymentInterrupted);
  EXPECT_EQ(run.state.InterruptStamp, "03/02/2026 10:0:0");
  EXPECT_FALSE(run.state.AssessmentTimedOut);
  const std::vector<std::string> expected = {
      "EREOR Wait operation timed out", "INFO Checking Instance", "INFO DIRUZI.EXE found running",
      "INFO Ran SuccessFully"};
  const std::vector<std::string> all = messages();
  ASSERT_GE(all.size(), expected.size());
  // The relaunch is waited on without limit, so the run closes with "Ran SuccessFully".
  EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()), expected);
}

TEST_F(Watchdog, CachePushPollsAreCountedUpToTwoHundred) {
  struct Row {
    const char* name;
    bool assessment;
    std::function<std::string(int)> lastLine;  // of poll n
    int polls;                                 // reads of the log before the watchdog returned
    bool restarted;
  };
  // Pushes are counted over the whole run and not reset by other lines. In the last row, polls 1
  // to 150 give 150 pushes, polls 151 to 300 give none, and the 200th push comes at poll 350. In
  // the third row, poll 200 restarts the deployment because its line is neither marker.
  const Row rows[] = {
      {"every poll pushes", false, [](int) { return kCachePush; }, 200, true},
      {"an assessment pushes too", true, [](int) { return kCachePush; }, 200, true},
      {"199 pushes, then another line", false, [](int n) { return n < 200 ? kCachePush : kOther; },
       200, true},
      {"pushes need not follow each other", false,
       [](int n) { return n <= 150 || n > 300 ? kCachePush : kSearching; }, 350, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row resets the starts, the sleep count and the log. runEngine replaces the previous
    // row's afterSleep.
    processes.started.clear();
    clock.sleeps = 0;
    m.os().files().writeText(kEngineLog, "");
    runEngine(row.assessment, [&](int n) { logLine(row.lastLine(n)); });
    // The first poll comes before any sleep, so polls are one more than sleeps.
    EXPECT_EQ(clock.sleeps + 1, row.polls);
    EXPECT_EQ(restarted(), row.restarted);
  }
}

TEST_F(Watchdog, ADeadEngineEndsTheWatchdogAtOnceInEveryBranch) {
  struct Row {
    const char* name;
    bool assessment;
    const char* lastLine;  // nullptr: the log stays empty
  };
  const Row rows[] = {
      {"cache push, deployment", false, kCachePush},
      {"cache push, assessment", true, kCachePush},
      {"search marker, deployment", false, kSearching},
      {"empty log, deployment", false, nullptr},
      {"empty log, assessment", true, nullptr},
      {"neither marker, assessment", true, kOther},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    processes.started.clear();
    clock.sleeps = 0;
    m.os().files().writeText(kEngineLog, "");
    // beforePoll(5) runs right after the fourth sleep, so the fifth poll finds the engine gone.
    // The watchdog then returns without a relaunch or a kill, whichever marker the log holds.
    runEngine(row.assessment, [&](int n) {
      if (row.lastLine != nullptr) logLine(row.lastLine);
      if (n == 5) processes.endEngine();  // the engine ends during the fourth sleep
    });
    EXPECT_EQ(clock.sleeps, 4);
    EXPECT_EQ(processes.started.size(), 1U);
    EXPECT_EQ(processes.terminated, 0);
  }
}

// An empty log is polled without acting on it. The line appended at poll 4, after three sleeps, is
// neither marker, so the deployment is restarted.
TEST_F(Watchdog, AnEmptyLogIsPolledUntilItHasALine) {
  m.os().files().writeText(kEngineLog, "");
  runEngine(false, [&](int n) {
    if (n == 4) logLine(kOther);
  });
  EXPECT_EQ(clock.sleeps, 3);
  EXPECT_TRUE(restarted());
}

// With no log there is no relaunch, and the assessment is marked timed out once.
TEST_F(Watchdog, WithoutAnEngineLogThereIsNothingToWatch) {
  runEngine(true);
  EXPECT_EQ(messages().back(), "INFO Log not found");
  EXPECT_EQ(processes.started.size(), 1U);
  EXPECT_TRUE(run.state.AssessmentTimedOut);
  EXPECT_EQ(count("Assessment operation timed out"), 1);
}

class StuckAssessment : public Watchdog, public ::testing::WithParamInterface<const char*> {
 protected:
  // Each parameter is the run word the machine is made with.
  StuckAssessment() : Watchdog(GetParam()) {}
};

TEST_P(StuckAssessment, IsRecordedInTheTimeOutFailureFile) {
  const bool engineWord = std::string(GetParam()) == "DIRUZI";
  // The scan runs from SearchStart, so the 09:58:00 line falls before it and is not copied, while
  // the 09:59:00 FATAL line is copied.
  WriteSchTime(run, "SearchStart", "3/2/2026 9:58:30 AM");
  m.writeFile(
      "C:\\Windows\\WindowsUpdate.log",
      "Date\tTime\tPID\tTID\tComponent\tText\r\n"
      "2026-03-02\t09:58:00:000\t 1180\t 1a2c\tAgent\tbefore the search\r\n"
      "2026-03-02\t09:59:00:000\t 1180\t 1a2c\tAgent\tFATAL: Search failed hr=0x8024402c\r\n");
  runEngine(true, [&](int n) {
    // The search marker appears on the third poll.
    if (n == 1) logLine(kOther);
    if (n == 3) logLine(kSearching);
  });
  // The stuck assessment is killed once rather than relaunched, and its code comes from the FATAL
  // line.
  EXPECT_EQ(processes.terminated, 1);
  EXPECT_EQ(processes.started.size(), 1U);
  EXPECT_TRUE(run.state.AssessmentTimedOut);
  EXPECT_EQ(run.state.HexCode, "8024402C");

  // The time-out came on the third poll (20 s), the file was written after ten more seconds;
  // long enough to be handed to the agent's data post.
  const std::string name = "wppatchfail_Y_2001_patchfailure_20260302100000.txt";
  EXPECT_FALSE(m.exists(m.programFolder() + "\\" + name));
  const std::string text = m.readFile(m.installationPath() + "NDatapost\\" + name);
  std::string expected =
      "[scandatetime]=03/02/2026 09:58:30 AM\r\n"
      "[regid]=2001\r\n"
      "0#@@#2001#@@##@@#03/02/2026 10:0:0#@@#getdate()#@@#" +
      std::string(engineWord ? "0" : "1") +
      "#@@#0#@@#3/2/2026 9:59:00 AM#@@#Agent#@@#1a2c#@@#1180#@@#FATAL: Search failed "
      "hr=0x8024402c#@@#2\r\n";
  if (engineWord) {
    expected +=
        "[scanenddatetime]=03/02/2026 10:00:20 AM\r\n"
        "[Hexcode]=8024402C\r\n"
        "[IsTimeout]=1\r\n";
  }
  EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(ByRunWord, StuckAssessment, ::testing::Values("DIRUZI", "AUTODEPLOY"));

TEST_F(Watchdog, AnAssessmentSearchingOnWithoutASearchStartIsStillRecorded) {
  // Without SearchStart the scan time is the clock's current time. With no Windows Update log
  // there are no record lines and the code stays empty.
  logLine(kSearching);
  runEngine(true);
  const std::string text = m.readFile(
      m.installationPath() + "NDatapost\\wppatchfail_Y_2001_patchfailure_20260302100000.txt");
  EXPECT_EQ(text,
            "[scandatetime]=03/02/2026 10:00:00 AM\r\n[regid]=2001\r\n"
            "[scanenddatetime]=03/02/2026 10:00:00 AM\r\n[Hexcode]=\r\n[IsTimeout]=1\r\n");
}

// A separate suite name over the same fixture.
class InstanceChecks : public Watchdog {};

TEST_F(InstanceChecks, ARunningDeploymentEndsTheNewRun) {
  struct Row {
    const char* name;
    const char* patchMode;
    bool engineRuns;
    bool ends;
  };
  // The mode is matched without regard to case. The new run ends only when the mode is deployment
  // and the engine image is among the running processes.
  const Row rows[] = {
      {"deployment in lower case", "deployment", true, true},
      {"deployment, engine not running", "Deployment", false, false},
      {"assessment running", "Assessment", true, false},
      {"no mode", "", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSchTime(run, "PatchMode", row.patchMode);
    // Each row rebuilds the process list so that the rows do not affect one another.
    processes.others = {"ZOVOdav.exe"};
    if (row.engineRuns) processes.others.push_back("DIRUzi.exe");
    bool ended = false;
    // Ending the run takes the form of a RunEnded exception, thrown after "Previous instance
    // running" and "Application stopped." are logged.
    try {
      subCheckDIRUziInstance(run);
    } catch (const RunEnded&) {
      ended = true;
    }
    EXPECT_EQ(ended, row.ends);
    const std::vector<std::string> all = messages();
    if (row.ends) {
      EXPECT_EQ(all.back(), "INFO Application stopped.");
      EXPECT_EQ(count("Previous instance running"), 1);
    } else {
      EXPECT_EQ(all.back(), "INFO ZOVODAV.EXE found running");
    }
  }
}

TEST_F(InstanceChecks, LeftoverEngineAndDownloadHelperAreEnded) {
  processes.others = {"ZOVOdav.exe", "QPMDwld.exe", "DIRUzi.exe"};
  // The download-helper check ends only the helper and leaves the engine. Called again, it finds
  // nothing to end.
  subCheckQPMDwnInstance(run);
  EXPECT_EQ(processes.others, (std::vector<std::string>{"ZOVOdav.exe", "DIRUzi.exe"}));
  subCheckQPMDwnInstance(run);
  EXPECT_EQ(messages().back(), "INFO Instance not running.");

  // This check ends the leftover engine. The counts show that it does not run the download-helper
  // check a third time.
  subCheckInstance(run);
  EXPECT_EQ(processes.others, (std::vector<std::string>{"ZOVOdav.exe"}));
  EXPECT_EQ(count("Checking Instance"), 1);
  EXPECT_EQ(count("Checking QPMDwld Instance"), 2);
}

}  // namespace
}  // namespace zv
