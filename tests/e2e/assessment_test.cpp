// DIRUZI runs through the real binary with engine-sim as the patch engine and as the
// prerequisite fix tool: the fix tool's rounds across days, and the assessment's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/platform.h"
#include "run/readers.h"
#include "support/policy_xml.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;

// The same simulator binary is installed under both the engine's and the tool's names.
const std::string kSim = std::string(ZOVODAV_BINARY_DIR) + "/engine-sim";
// Programs the run starts go on from the run's faked time instead of starting over.
const std::vector<std::string> kEnv = {"FAKETIME_DONT_RESET=1"};
// The folder in Windows form, as the program sees it; kToolPath is the path the missing-tool
// record names.
const std::string kProgramFolder =
    "C:\\Program Files\\VAZIDA\\Agent\\BaseComponents\\PatchManagement";
const std::string kToolPath = kProgramFolder + "\\ZIRUze.exe";

// The machine as the program sees it, for reading and writing its INI files from the test.
std::unique_ptr<Platform> platformOf(const Machine& m) {
  // The Platform is built over the test machine's root with the program's own path, so Windows
  // paths under kProgramFolder resolve as they do in a run. When makePlatform fails it throws with
  // the problem text it returned.
  PlatformOptions options;
  options.machine = m.root();
  options.programPath = kProgramFolder + "\\ZOVOdav.exe";
  std::string problem;
  std::unique_ptr<Platform> platform = makePlatform(std::move(options), problem);
  if (!platform) throw std::runtime_error(problem);
  return platform;
}

// policy goes into MSUpd.xml, scenario into engine-sim's scenario.txt; with fixTool false,
// ZIRUze.exe is left out.
struct MachineSetup {
  test::PrerequisitePolicy policy;
  std::string scenario;
  bool fixTool = true;
};

void install(const Machine& m, const MachineSetup& s) {
  // The scenario has a section for each role, such as [prekb] and [assessment], and engine-sim
  // counts its starts per role in state.txt.
  fs::copy_file(kSim, m.programFolderHost() + "/DIRUzi.exe", fs::copy_options::overwrite_existing);
  if (s.fixTool) {
    fs::copy_file(kSim, m.programFolderHost() + "/ZIRUze.exe",
                  fs::copy_options::overwrite_existing);
  }
  writeFile(m.root() + "/drive_c/engine-sim/scenario.txt", s.scenario);
  writeFile(m.programFolderHost() + "/MSUpd.xml", test::policyXml(s.policy));
}

// One DIRUZI run on its own log: "LEVEL MESSAGE" of each record.
std::vector<std::string> runDiruzi(Machine& m, const std::string& at) {
  // The log is removed first, so the records are those of this run only.
  fs::remove(m.logHost(kAssessLog));
  m.run({"DIRUZI"}, at, kEnv);
  std::vector<std::string> out;
  for (const auto& r : m.records(kAssessLog)) out.push_back(r.at(2) + " " + r.at(3));
  return out;
}

// The prerequisite check's records only.
std::vector<std::string> prerequisiteRecords(Machine& m) {
  std::vector<std::string> out;
  for (const auto& r : m.records(kAssessLog)) {
    // Field 1 is the procedure that wrote the record.
    if (r.at(1) == "SubPreKBScriptInstallation") out.push_back(r.at(3));
  }
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A key of SchPatch.ini as the program reads it.
std::string schPatch(const Machine& m, const std::string& section, const std::string& key) {
  // Each call builds a new Platform, so the value comes from the file as it is on disk now.
  const std::unique_ptr<Platform> platform = platformOf(m);
  zv::Run run(*platform);
  return ReadIni(run, section, key, kProgramFolder + "\\SchPatch.ini");
}

// "kind=N" lines of engine-sim's memory of its starts.
int starts(const Machine& m, const std::string& kind) {
  // A role that was never started has no line, which gives 0.
  for (const std::string& line : split(readFile(m.root() + "/drive_c/engine-sim/state.txt"), "\n")) {
    if (startsWith(line, kind + "=")) return std::stoi(line.substr(kind.size() + 1));
  }
  return 0;
}

// The lines of 31 asterisks frame the prerequisite check's records.
const std::string kStars(31, '*');

// A list with no comma is logged but not walked: no "Patch need to check" record, ZIRUze.exe is
// never started, and the assessment still runs once.
TEST(PrerequisiteFixes, ASingleKbWithoutACommaIsNotChecked) {
  Machine m;
  MachineSetup s;
  s.policy.kbList = "KB1";
  s.scenario = "[prekb]\ninstalled = KB1\n";
  install(m, s);
  const auto records = runDiruzi(m, "2026-03-02 10:00:00");
  EXPECT_EQ(
      prerequisiteRecords(m),
      (std::vector<std::string>{kStars, "Check Prerequisite KB.", "Prerequisite KB list : KB1",
                                "Prerequisite KB check completed.", kStars}));
  EXPECT_EQ(starts(m, "prekb"), 0);
  EXPECT_EQ(starts(m, "assessment"), 1);
  EXPECT_TRUE(has(records, "INFO  Perform Assessment"));
}

TEST(PrerequisiteFixes, TheWalkStopsAtTheTrailingCommaOnceTheKbIsInstalled) {
  Machine m;
  MachineSetup s;
  // The tool takes longer than an assessment may: it is waited for without a limit.
  s.policy.assessmentMinutes = "90";
  // The tool sleeps before reporting KB1 installed; the missing time-out record shows the run
  // waited for it to the end.
  s.scenario = "[prekb]\nsleep = 6000\ninstalled = KB1\n";
  install(m, s);

  const auto first = runDiruzi(m, "2026-03-02 10:00:00 x1000");
  EXPECT_TRUE(has(first, "INFO Calling ZIRUze.exe "));
  EXPECT_FALSE(has(first, "EREOR Wait operation timed out"));
  EXPECT_EQ(starts(m, "prekb"), 1);
  EXPECT_EQ(schPatch(m, "KB1", "InstallStatus"), "Success");
  EXPECT_EQ(starts(m, "assessment"), 1);

  // On the next day the walk checks KB1, finds it installed, then meets the empty name after the
  // trailing comma and stops, without starting the tool and without writing a [KBINStall] section.
  runDiruzi(m, "2026-03-03 10:00:00");
  EXPECT_EQ(prerequisiteRecords(m),
            (std::vector<std::string>{
                kStars, "Check Prerequisite KB.", "Prerequisite KB list : KB1,",
                "Patch need to check KB1", "Patch already installed/not applicable : KB1",
                "Patch need to check ", "Prerequisite KB check completed.", kStars}));
  EXPECT_EQ(starts(m, "prekb"), 1);
  EXPECT_EQ(readFile(m.programFolderHost() + "/SchPatch.ini").find("[KBINStall]"),
            std::string::npos);
}

// KB1 fails on every tool run. After two runs (the limit of 2) the next attempt is set to the last
// tool run, 03/03, plus retryDays 3, which is 03/06. On 03/06 the counter starts again at 1 and
// the date is cleared.
TEST(PrerequisiteFixes, AttemptsBackOffAndANewRound) {
  Machine m;
  MachineSetup s;
  s.policy.failAttemptLimit = "2";
  s.policy.retryDays = "3";
  s.scenario = "[prekb]\nfailed = KB1\n";
  install(m, s);
  struct Day {
    const char* at;
    int toolStarts;           // so far
    const char* failAttempt;  // afterwards
    const char* nextAttempt;  // afterwards
    bool backOffRecord;
  };
  const Day days[] = {
      {"2026-03-02 10:00:00", 1, "1", "", false},
      {"2026-03-03 10:00:00", 2, "2", "", false},
      // Attempts used up: the next one three days after the last fix run.
      {"2026-03-04 10:00:00", 2, "2", "03/06/2026", true},
      {"2026-03-05 10:00:00", 2, "2", "03/06/2026", false},
      // The date has come: the round starts afresh.
      {"2026-03-06 10:00:00", 3, "1", "", false},
  };
  for (const Day& d : days) {
    SCOPED_TRACE(d.at);
    const auto records = runDiruzi(m, d.at);
    EXPECT_EQ(starts(m, "prekb"), d.toolStarts);
    EXPECT_EQ(schPatch(m, "KBINStall", "FailAttempt"), d.failAttempt);
    EXPECT_EQ(schPatch(m, "KBINStall", "NextAttemptDate"), d.nextAttempt);
    EXPECT_EQ(has(records, "INFO After failure attempt, next EXE attempt on  : 03/06/2026"),
              d.backOffRecord);
    // KB1 stays Failed on every day, including the days the tool is skipped, and the assessment
    // runs regardless.
    EXPECT_EQ(schPatch(m, "KB1", "InstallStatus"), "Failed");
    EXPECT_TRUE(has(records, "INFO  Perform Assessment"));
  }
}

TEST(PrerequisiteFixes, AMissingToolIsLoggedAndTheAssessmentGoesOn) {
  Machine m;
  MachineSetup s;
  s.fixTool = false;
  install(m, s);
  const auto records = runDiruzi(m, "2026-03-02 10:00:00");
  EXPECT_TRUE(has(records, "INFO Calling ZIRUze.exe "));
  EXPECT_TRUE(has(records, "INFO Exe not found on application path " + kToolPath));
  EXPECT_EQ(starts(m, "assessment"), 1);
  // The run leaves SchTime's PatchMode reading back empty.
  EXPECT_EQ(schPatch(m, "SchTime", "PatchMode"), "");
}

TEST(DailyAssessment, AStuckAssessmentIsEndedAfterItsLimit) {
  Machine m;
  MachineSetup s;
  s.policy.kbList = "KB1";
  s.policy.assessmentMinutes = "90";
  // The simulator logs that the search began and then never returns, so the run must end it.
  s.scenario = "[assessment]\nsearchstart\nlog = Searcher. Searching for missing updates\nhang\n";
  install(m, s);
  runDiruzi(m, "2026-03-02 10:00:00 x1000");
  DateTime started;
  DateTime timedOut;
  // The log has CR LF lines of tab-separated fields: field 0 is the timestamp and field 4 the
  // message; shorter lines are skipped.
  for (const std::string& line : split(readFile(m.logHost(kAssessLog)), "\r\n")) {
    const std::vector<std::string> f = split(line, "\t");
    if (f.size() < 5) continue;
    if (f[4] == "Perform Assessment") started = CDate(f[0]);
    if (f[4] == "Assessment operation timed out") timedOut = CDate(f[0]);
  }
  // A default DateTime means the time-out record was never found.
  ASSERT_NE(timedOut, DateTime{});
  EXPECT_GE(DateDiffMinutes(started, timedOut), 90);
  EXPECT_EQ(schPatch(m, "SchTime", "PatchMode"), "");
}

TEST(DailyAssessment, ALimitBeyond32BitsEndsTheRun) {
  Machine m;
  MachineSetup s;
  // 40000 minutes is 2,400,000,000 milliseconds, more than a signed 32-bit value holds.
  s.policy.assessmentMinutes = "40000";
  install(m, s);
  runDiruzi(m, "2026-03-02 10:00:00");
  const auto records = m.records(kAssessLog);
  auto failed = std::find_if(records.begin(), records.end(),
                             [](const auto& r) { return r.at(3) == "Preparing to assess."; });
  ASSERT_NE(failed, records.end());
  // The failing record carries VB's run-time error 6, Overflow, in fields 4 and 5, and the run
  // stops before any assessment starts.
  EXPECT_EQ((*failed)[2], "ERROR");
  EXPECT_EQ((*failed)[4], "6");
  EXPECT_EQ((*failed)[5], "Overflow");
  EXPECT_EQ(records.back().at(3), "Application stopped.");
  EXPECT_EQ(starts(m, "assessment"), 0);
  EXPECT_EQ(schPatch(m, "SchTime", "PatchMode"), "");
}

// The engine writes SchPatch.ini while the program does: every key of both stays.
TEST(SchPatchIni, TheEngineAndTheProgramWritingAtOnceLoseNoKey) {
  Machine m;
  MachineSetup s;
  constexpr int kKeys = 150;
  s.scenario = "[assessment]\n";
  for (int i = 0; i < kKeys; ++i) {
    // Each schtime line makes engine-sim write EngineN=N into SchPatch.ini's [SchTime] section.
    s.scenario += "schtime = Engine" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  }
  install(m, s);
  std::thread engine([&] {
    // The simulator is started directly, with ZOVODAV_MACHINE pointing it at the same machine,
    // while this thread writes the Program keys.
    runProcess({m.programFolderHost() + "/DIRUzi.exe"}, {"ZOVODAV_MACHINE=" + m.root()});
  });
  const std::unique_ptr<Platform> platform = platformOf(m);
  zv::Run run(*platform);
  // No full run has set the path here, so it is set by hand for WriteSchTime and ReadSchTime.
  run.state.SchPatchIniPath = kProgramFolder + "\\SchPatch.ini";
  for (int i = 0; i < kKeys; ++i) {
    WriteSchTime(run, "Program" + std::to_string(i), std::to_string(i));
  }
  // Joining first ensures that all of the engine's writes are done before any key is checked.
  engine.join();
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadSchTime(run, "Engine" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(ReadSchTime(run, "Program" + std::to_string(i)), std::to_string(i));
  }
}

}  // namespace
}  // namespace zv::e2e
