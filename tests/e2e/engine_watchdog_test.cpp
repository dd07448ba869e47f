// engine-sim as the patch engine, the launcher and the watchdog against it under a sped-up
// libfaketime, and the instance checks against running programs of the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e/e2e_support.h"
#include "util/text.h"

extern char** environ;

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;

// The built engine simulator. installEngine copies it into the program folder as DIRUzi.exe.
const std::string kSim = std::string(ZOVODAV_BINARY_DIR) + "/engine-sim";
// A thousand times faster: a 33-minute watchdog takes seconds. The limit leaves the programs
// a second or more of real time to start in.
constexpr char kFast[] = "2026-03-02 10:00:00 x1000";
// One hour in milliseconds, passed to the driver as LIMIT_MS.
constexpr char kLimitMs[] = "3600000";
// The deployment job file of RegID 2001. One test writes it by hand and passes it to the engine
// split at the space in "Program Files".
constexpr char kJobIni[] = "C:\\Program Files\\VAZIDA\\Agent\\2001==DE20150000000==1.ini";

std::string engineHost(const Machine& m) { return m.programFolderHost() + "/DIRUzi.exe"; }
std::string engineLog(const Machine& m) {
  return readFile(m.logHost("wppatchmanagement_2001_patchlog.log"));
}
// engine-sim records its start counts and installed updates in this file. The result is empty
// until the simulator first writes it.
std::string simState(const Machine& m) { return readFile(m.host("C:\\engine-sim\\state.txt")); }

void installEngine(const Machine& m, const std::string& scenario) {
  // overwrite_existing lets a test install the engine again with another scenario.
  fs::copy_file(kSim, engineHost(m), fs::copy_options::overwrite_existing);
  writeFile(m.host("C:\\engine-sim\\scenario.txt"), scenario);
}

// The program's stand-in that runs one engine run (tests/e2e/driver).
void installDriver(const Machine& m) {
  // This replaces the real ZOVOdav.exe that Machine's constructor copied, so m.run starts the
  // driver instead.
  fs::copy_file(std::string(ZOVODAV_BINARY_DIR) + "/e2e_engine_driver",
                m.programFolderHost() + "/ZOVOdav.exe", fs::copy_options::overwrite_existing);
}

std::vector<std::string> messages(const Machine& m, const std::string& log) {
  std::vector<std::string> out;
  // Fields 2 and 3 of a record are joined with a space, e.g. "INFO Driver done". at() throws for a
  // shorter record, which fails the test.
  for (const auto& r : m.records(log)) out.push_back(r.at(2) + " " + r.at(3));
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// `wanted` appear in `got` in this order, other records between them allowed.
bool inOrder(const std::vector<std::string>& got, const std::vector<std::string>& wanted) {
  // Each search resumes after the previous match. Wanted {"a", "b"} against {"b", "a", "b"}
  // matches at positions 1 and 2, and a wanted entry listed twice must occur twice.
  auto at = got.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, got.end(), w);
    if (at == got.end()) return false;
    ++at;
  }
  return true;
}

std::vector<std::string> filesWith(const std::string& folder, const std::string& tag) {
  std::vector<std::string> out;
  // A missing folder counts as having no matching files instead of making directory_iterator
  // throw.
  if (!fs::is_directory(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().find(tag) != std::string::npos) {
      out.push_back(e.path().string());
    }
  }
  return out;
}

// A program of the machine left running for the test; ended with its process group.
class Background {
 public:
  // Both the child and the parent call setpgid, so the new process group exists whichever runs
  // first. The destructor's kill of -pid_ then reaches the program and anything it started, such
  // as the helper script's sleep.
  explicit Background(const std::vector<std::string>& argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      std::vector<std::string> args = argv;
      std::vector<char*> p;
      for (std::string& a : args) p.push_back(a.data());
      p.push_back(nullptr);
      ::execve(p[0], p.data(), environ);
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  // The whole group is killed, then the child is waited for unless ended() has already reaped it.
  ~Background() {
    ::kill(-pid_, SIGKILL);
    reap();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  // waitpid with WNOHANG returns 0 while the child runs. Any other result (its pid, or -1) is
  // kept, so later calls and reap() do not wait again.
  bool ended() {
    if (reaped_ != 0) return true;
    int status = 0;
    reaped_ = ::waitpid(pid_, &status, WNOHANG);
    return reaped_ != 0;
  }

 private:
  void reap() {
    if (reaped_ == 0) ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid_ = -1;
  pid_t reaped_ = 0;
};

// engine-sim documents its scenario format in --help. --check exits 0 for a good scenario and 2
// for a bad one, naming the offending line.
TEST(EngineSim, HelpDocumentsTheScenarioAndBadScenariosNameTheirLine) {
  const RunResult help = runProcess({kSim, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* part : {"[updates]", "update = id=", "[assessment 2]", "Example", "hang"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }

  struct Row {
    const char* name;
    const char* scenario;
    const char* error;  // "" when the scenario is good
  };
  const Row rows[] = {
      {"good", "[updates]\nupdate = id=a; kb=1\n[assessment 2]\nsleep = 1.5\nhang\n", ""},
      {"step before a section", "log = x\n", "line 1: a step before the first [section]"},
      {"unknown section", "# c\n[assesment]\n", "line 2: unknown section [assesment]"},
      {"unknown step", "[deployment]\ninstal\n", "line 2: unknown step 'instal'"},
      {"bad sleep", "[restart]\nsleep = soon\n", "line 2: sleep takes a number of seconds"},
      {"update without id", "[updates]\nupdate = kb=1\n", "line 2: an update needs id=..."},
      {"bad start number", "[assessment x]\n", "line 1: 'x' is not a start number"},
      {"unknown attribute", "[updates]\nupdate = id=a; colour=red\n",
       "line 2: unknown update attribute 'colour'"},
      {"section twice", "[deployment]\n[deployment]\n", "line 2: section [deployment] already"},
      {"value where none is taken", "[deployment]\ninstall = all\n",
       "line 2: install takes no value"},
  };
  // The folder is named by process id, so concurrent test processes do not share a scenario file.
  const std::string dir = fs::temp_directory_path() / ("zv-scenario-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(dir + "/s.scenario", row.scenario);
    const RunResult r = runProcess({kSim, "--check", dir + "/s.scenario"});
    // An empty expected error marks the row whose scenario must pass the check.
    if (*row.error == '\0') {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    }
  }
  fs::remove_all(dir);

  // Started under its own name it is not installed anywhere.
  const RunResult loose = runProcess({kSim});
  EXPECT_EQ(loose.exitCode, 2);
  EXPECT_NE(loose.err.find("copy it into a machine as DIRUzi.exe"), std::string::npos);
}

// The engine runs its numbered assessment script, then a deployment of listed ids, then a second
// assessment that reflects what the deployment installed.
TEST(EngineSim, DeploymentsInstallWhatTheNextAssessmentNoLongerLists) {
  Machine m;
  installEngine(m,
                "[updates]\n"
                "update = id=u-1; kb=5001; class=Security Updates; product=Windows 10; "
                "released=1/13/2026\n"
                "update = id=u-2; kb=5002; class=Critical Updates; product=Windows 10, version "
                "1903 and later; released=2/10/2026; reboot=yes\n"
                "update = id=u-3; kb=5003; class=Drivers; product=; fields=20\n"
                "[assessment 1]\n"
                "searchstart = 03/02/2026 9:00:00 AM\n"
                "patchscan\n"
                "failure = 3/2/2026 9:01:00 AM{tab}WARNING: Download failed = 0x80240022\n"
                "failure = 3/2/2026 9:02:00 AM{tab}FATAL: Install failed hr=0x80070005\n"
                "scanfile\n"
                "timetaken = 42\n"
                "log = Searcher. done\n");
  const std::string scan = m.programFolderHost() + "/ScanFld/PatchScan.txt";
  const std::string ini = m.programFolderHost() + "/SchPatch.ini";

  // Without arguments the engine runs an assessment, here the [assessment 1] section of the
  // scenario.
  EXPECT_EQ(runProcess({engineHost(m)}).exitCode, 0);
  std::vector<std::string> lines = split(readFile(scan), "\r\n");
  ASSERT_EQ(lines.size(), 6U);  // two headers, three records, the empty text after the last
  EXPECT_EQ(lines[1], "[regid]=2001");
  // Records are split at "#@@#". An update with all fields has 27, and u-3's fields=20 gives it 20
  // (checked two lines below).
  std::vector<std::string> fields = split(lines[3], "#@@#");
  ASSERT_EQ(fields.size(), 27U);
  EXPECT_EQ(fields[6], "u-2");
  EXPECT_EQ(fields[7], "0");
  EXPECT_EQ(fields[9], "Critical Updates");
  EXPECT_EQ(fields[10], "Windows 10, version 1903 and later");
  EXPECT_EQ(fields[15], "5002");
  EXPECT_EQ(fields[17], "2/10/2026");
  EXPECT_EQ(fields[19], "1");
  EXPECT_EQ(fields[26], "0");
  EXPECT_EQ(split(lines[4], "#@@#").size(), 20U);
  EXPECT_NE(readFile(ini).find("SearchStart=03/02/2026 9:00:00 AM\r\n"), std::string::npos);
  EXPECT_NE(readFile(ini).find("AssessmentTimeTaken=42\r\n"), std::string::npos);
  const std::string dataPost = m.installationHost() + "/NDatapost";
  const auto failures = filesWith(dataPost, "_patchfailure_");
  // Both failure steps land in one failure file. Its 5 lines are a first line, the regid line, the
  // two failures and the empty text after the final CRLF, with {tab} written as a real TAB.
  ASSERT_EQ(failures.size(), 1U);
  const std::vector<std::string> failure = split(readFile(failures[0]), "\r\n");
  ASSERT_EQ(failure.size(), 5U);
  EXPECT_EQ(failure[1], "[regid]=2001");
  EXPECT_EQ(failure[2], "3/2/2026 9:01:00 AM\tWARNING: Download failed = 0x80240022");
  EXPECT_EQ(filesWith(dataPost, "wppatchscandatetime").size(), 1U);

  // The program's job file names two of them; an id it does not know is not applicable.
  writeFile(m.host(kJobIni), "[PATCHMANAGEMENT]\r\nincludeupdateids=u-2,u-1,u-9,0\r\n");
  // The job path arrives as two arguments, split at the space in "Program Files".
  EXPECT_EQ(
      runProcess({engineHost(m), "C:\\Program", "Files\\VAZIDA\\Agent\\2001==DE20150000000==1.ini"})
          .exitCode,
      0);
  const std::string log = engineLog(m);
  EXPECT_NE(log.find("\tPushing Update to Cache Successful : u-2\r\n"), std::string::npos);
  EXPECT_NE(log.find("\tPushing Update to Cache Successful : u-1\r\n"), std::string::npos);
  EXPECT_NE(log.find("\tUpdate u-9 is not applicable\r\n"), std::string::npos);

  // The second assessment plays the default script: u-1 is gone, u-2 awaits its reboot.
  EXPECT_EQ(runProcess({engineHost(m)}).exitCode, 0);
  lines = split(readFile(scan), "\r\n");
  // Five lines: two headers, the records of u-2 and u-3, and the empty text after the last CRLF.
  // Fields 7 and 26 of u-2 have gone from 0 to 1.
  ASSERT_EQ(lines.size(), 5U);
  fields = split(lines[2], "#@@#");
  EXPECT_EQ(fields[6], "u-2");
  EXPECT_EQ(fields[7], "1");
  EXPECT_EQ(fields[19], "1");
  EXPECT_EQ(fields[26], "1");
  EXPECT_EQ(split(lines[3], "#@@#")[6], "u-3");
  // Two assessments and one deployment have started. u-1 is done and u-2 is left waiting for a
  // reboot.
  EXPECT_EQ(simState(m),
            "[starts]\nassessment=2\ndeployment=1\n[installed]\nu-1=done\nu-2=reboot\n");
}

// The engine logs an install line and hangs. The watchdog times out, finds DIRUZI.EXE still
// running, and runs it once more, which plays the [restart] section.
TEST(EngineWatchdog, AStuckDeploymentWithoutEitherMarkerIsRestarted) {
  Machine m;
  installDriver(m);
  installEngine(m,
                "[deployment]\nlog = Installing update u-1\nhang\n"
                "[restart]\nlog = Engine restarted without a job\n");
  // Under kFast the driver's wait limit passes in a few real seconds.
  m.run({"AUTODEPLOY", "deployment", kLimitMs, "u-1,0"}, kFast);
  const auto got = messages(m, kDeployLog);
  EXPECT_TRUE(
      inOrder(got, {"EREOR Wait operation timed out", "INFO Checking Instance",
                    "INFO DIRUZI.EXE found running", "INFO Ran SuccessFully", "INFO Driver done"}));
  // Field 5 is the driver's last WriteLog argument, set when the run's DeploymentInterrupted flag
  // is on.
  EXPECT_EQ(m.records(kDeployLog).back().at(5), "interrupted");
  EXPECT_NE(simState(m).find("restart=1\n"), std::string::npos);
  EXPECT_NE(engineLog(m).find("\tEngine restarted without a job\r\n"), std::string::npos);
}

TEST(EngineWatchdog, AnAssessmentSearchingAtTheTimeOutIsRecorded) {
  // An assessment started with the DIRUZI word records to the assessment log and writes a 7-line
  // failure file with end time, Hexcode and IsTimeout. Under AUTODEPLOY it records to the
  // deployment log and the file has 4 lines.
  for (const char* word : {"DIRUZI", "AUTODEPLOY"}) {
    SCOPED_TRACE(word);
    const bool engineWord = std::string(word) == "DIRUZI";
    Machine m;
    installDriver(m);
    installEngine(m,
                  "[assessment]\nsearchstart\n"
                  "wulog = Agent | FATAL: Search failed hr=0x8024402c\n"
                  "log = Searcher. Searching for missing updates\nhang\n");
    m.run({word, "assessment", kLimitMs}, kFast);
    // DIRUZI runs record to the assessment log, all others to the deployment log.
    const std::string log = engineWord ? kAssessLog : kDeployLog;
    const auto got = messages(m, log);
    EXPECT_TRUE(has(got, "EREOR Assessment operation timed out"));
    EXPECT_EQ(got.back(), "INFO Driver done");
    // Field 4 is the driver's timeout argument, set from the run's AssessmentTimedOut flag.
    EXPECT_EQ(m.records(log).back().at(4), "timed out");

    const auto failures = filesWith(m.installationHost() + "/NDatapost", "_patchfailure_");
    ASSERT_EQ(failures.size(), 1U);
    const std::vector<std::string> lines = split(readFile(failures[0]), "\r\n");
    ASSERT_EQ(lines.size(), engineWord ? 7U : 4U);
    // rfind at 0 is a prefix test. It checks the faked date and an hour from 10 to 19, since
    // sped-up time moves the clock well past 10:00.
    EXPECT_EQ(lines[0].rfind("[scandatetime]=03/02/2026 1", 0), 0U) << lines[0];
    EXPECT_EQ(lines[1], "[regid]=2001");
    EXPECT_NE(lines[2].find("#@@#Agent#@@#1a2c#@@#1180#@@#FATAL: Search failed hr=0x8024402c#@@#2"),
              std::string::npos);
    if (engineWord) {
      EXPECT_EQ(lines[3].rfind("[scanenddatetime]=03/02/2026 1", 0), 0U) << lines[3];
      // The hr value from the wulog line, upper-cased and without "0x".
      EXPECT_EQ(lines[4], "[Hexcode]=8024402C");
      EXPECT_EQ(lines[5], "[IsTimeout]=1");
    }
  }
}

// The engine logs a cache push and hangs. restart=1 shows that the repeated polls of that last
// line made the watchdog start the engine again exactly once.
TEST(EngineWatchdog, TwoHundredCachePushPollsRestartTheEngine) {
  Machine m;
  installDriver(m);
  installEngine(m,
                "[deployment]\nlog = Pushing Update to Cache Successful : u-1\nhang\n"
                "[restart]\nlog = Engine restarted without a job\n");
  m.run({"AUTODEPLOY", "deployment", kLimitMs, "u-1,0"}, kFast);
  EXPECT_EQ(messages(m, kDeployLog).back(), "INFO Driver done");
  EXPECT_NE(simState(m).find("restart=1\n"), std::string::npos);
}

TEST(EngineWatchdog, AnEngineThatEndsAfterTheTimeOutEndsTheWatchdog) {
  struct Row {
    const char* name;
    const char* mode;
    const char* lastLine;  // nullptr: an empty engine log
  };
  const Row rows[] = {
      {"deployment searching", "deployment", "Searcher. Searching for missing updates"},
      {"assessment pushing", "assessment", "Pushing Update to Cache Successful : u-1"},
      {"deployment with an empty log", "deployment", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    installDriver(m);
    // Ten minutes past the wait limit the engine ends.
    const std::string kind = row.mode;
    std::string scenario = "[" + kind + "]\n";
    if (row.lastLine != nullptr) scenario += std::string("log = ") + row.lastLine + "\n";
    installEngine(m, scenario + "sleep = 4200\n");
    // Without a log step the engine writes nothing, so an empty log file is created for the
    // watchdog to read.
    if (row.lastLine == nullptr) writeFile(m.logHost("wppatchmanagement_2001_patchlog.log"), "");
    std::vector<std::string> args = {"AUTODEPLOY", row.mode, kLimitMs};
    // A deployment run needs UPDATE_IDS, otherwise the driver refuses its argument count.
    if (kind == "deployment") args.push_back("u-1,0");
    m.run(args, kFast);
    const auto got = messages(m, kDeployLog);
    EXPECT_TRUE(has(got, "EREOR Wait operation timed out"));
    EXPECT_EQ(got.back(), "INFO Driver done");
    // One start, never restarted.
    EXPECT_EQ(simState(m), "[starts]\n" + kind + "=1\n[installed]\n");
    EXPECT_TRUE(filesWith(m.installationHost() + "/NDatapost", "_patchfailure_").empty());
  }
}

TEST(InstanceChecks, ARunningDeploymentEndsTheNextRunAtItsStart) {
  for (const char* mode : {"Deployment", "Assessment"}) {
    SCOPED_TRACE(mode);
    Machine m;
    // Both sections hang, so the engine started in the background stays running through the whole
    // check.
    installEngine(m, "[assessment]\nhang\n[restart]\nhang\n");
    const std::string ini = m.programFolderHost() + "/SchPatch.ini";
    // Monday 2 March 2026, inside a window that a policy read today opened at 22:00.
    writeFile(ini, std::string("[SchTime]\r\nDt=2026-3-2\r\nFTIME=22:00\r\nToTime=02:00\r\n"
                               "SchDepCounter=3\r\nDepCounter=0\r\nInstallTillCurrent=0\r\n"
                               "PatchStatus=NOT CURRENT\r\nLastDeployDate=02/23/2026 22:30:0\r\n"
                               "LRDate=03/02/2026 22:10:0\r\n"
                               "PatchMode=") +
                       mode + "\r\n");
    writeFile(m.programFolderHost() + "/MSUpd.xml",
              readFile(std::string(ZOVODAV_SOURCE_DIR) +
                       "/tests/fixtures/schedule/policy-weekly-past-midnight.xml"));
    // The real ZOVOdav.exe is used here (no installDriver), so the whole run is checked against
    // the running engine.
    Background engine({engineHost(m)});
    // The loop waits up to about 2 s (2000 × 1 ms) for engine-sim to write its state, so the
    // engine is known to be running before the run starts.
    for (int i = 0; i < 2000 && simState(m).empty(); ++i) {
      ::usleep(1000);
    }
    // 23:30 lies inside the 22:00 to 02:00 window written to SchPatch.ini above.
    m.run({"AUTODEPLOY"}, "2026-03-02 23:30:00");
    const auto got = messages(m, kDeployLog);
    EXPECT_TRUE(has(got, "INFO Checking for any instance running"));
    EXPECT_TRUE(has(got, "INFO DIRUZI.EXE found running"));
    const bool deploying = std::string(mode) == "Deployment";
    // PatchMode decides the outcome. With Deployment the run reports a previous instance, and with
    // Assessment it reports "OS Found.". Both stop the application.
    EXPECT_EQ(has(got, "INFO  Previous instance running"), deploying);
    EXPECT_EQ(has(got, "INFO OS Found."), !deploying);
    EXPECT_EQ(got.back(), "INFO Application stopped.");
  }
}

TEST(InstanceChecks, ALeftoverDownloadHelperIsEnded) {
  Machine m;
  installDriver(m);
  const std::string helper = m.programFolderHost() + "/QPMDwld.exe";
  // The helper is a shell script under the helper's name. execve runs it through its #! line once
  // owner_all makes it executable.
  writeFile(helper, "#!/bin/sh\nsleep 600\n");
  fs::permissions(helper, fs::perms::owner_all);
  Background running({helper});
  const std::string cmdline = "/proc/" + std::to_string(running.pid()) + "/cmdline";
  // The loop waits up to about 2 s until /proc shows QPMDwld.exe in the child's command line.
  // Before the exec the child still carries the test binary's command line.
  for (int i = 0; i < 2000 && readFile(cmdline).find("QPMDwld.exe") == std::string::npos; ++i) {
    ::usleep(1000);
  }
  m.run({"AUTODEPLOY", "instances"}, "2026-03-02 10:00:00");
  const auto got = messages(m, kDeployLog);
  EXPECT_TRUE(has(got, "INFO Checking QPMDwld Instance"));
  EXPECT_TRUE(has(got, "INFO QPMDWLD.EXE found running"));
  // The instance check ends the helper, and the test then waits up to about 2 s for it to be
  // reaped.
  for (int i = 0; i < 2000 && !running.ended(); ++i) ::usleep(1000);
  EXPECT_TRUE(running.ended());
}

}  // namespace
}  // namespace zv::e2e
