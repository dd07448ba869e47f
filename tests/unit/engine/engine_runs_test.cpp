// Engine runs: the job file, the skip-assessment choice, the wait limit and "PatchMode".
#include "engine/engine_runs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/job_file.h"
#include "engine/patch_mode.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "run/readers.h"
#include "support/policy_xml.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;

// Reads a key of the [SchTime] section from the ini file at the run's SchPatchIniPath.
std::string schTime(TempMachine& m, const char* key) {
  return ReadIni(m.run(), "SchTime", key, m.run().state.SchPatchIniPath);
}

// at(3) throws on a record with fewer than four fields, so a short record fails the test instead
// of being skipped.
std::vector<std::string> messages(TempMachine& m) {
  std::vector<std::string> out;
  for (const auto& r : m.logRecords()) out.push_back(r.at(3));
  return out;
}

bool logged(TempMachine& m, const std::string& message) {
  for (const std::string& s : messages(m)) {
    if (s == message) return true;
  }
  return false;
}

std::string enginePath(TempMachine& m) { return m.programFolder() + "\\DIRUzi.exe"; }

// An engine that notes the "PatchMode" it sees and its arguments.
void installEngine(TempMachine& m) {
  // The script writes two lines to engine.txt in its own folder. The first is the PatchMode line
  // of SchPatch.ini with CRs removed, which shows the mode set while the engine ran. The second is
  // its arguments inside brackets.
  m.writeFile(enginePath(m),
              "#!/bin/sh\nd=$(dirname \"$0\")\n"
              "grep -a PatchMode \"$d/SchPatch.ini\" | tr -d '\\r' >> \"$d/engine.txt\"\n"
              "printf '[%s]\\n' \"$*\" >> \"$d/engine.txt\"\n");
}

std::string engineNotes(TempMachine& m) {
  const std::string notes = m.programFolder() + "\\engine.txt";
  // Empty when the engine never ran, so a case can tell "not started" from "started with no
  // arguments".
  return m.exists(notes) ? m.readFile(notes) : "";
}

// Programs of the machine that run until they are ended; a test names them as it needs.
class RunningPrograms {
 public:
  // Holds the machine by reference; the machine must outlive this object.
  explicit RunningPrograms(TempMachine& m) : m_(m) {}
  // Ends every listed process that has a nonzero pid, then waits for each process this object
  // started. No program from one test stays running into the next.
  ~RunningPrograms() {
    Processes& p = m_.os().processes();
    for (const ProcessEntry& e : p.snapshot().value_or(std::vector<ProcessEntry>{})) {
      if (e.pid != 0) p.terminate(e.pid, 0);
    }
    for (const ProcessHandle& h : handles_) p.wait(h, wait::kInfinite);
  }
  RunningPrograms(const RunningPrograms&) = delete;
  RunningPrograms& operator=(const RunningPrograms&) = delete;

  void start(const std::string& windowsPath) {
    // The script blocks reading its own "<path>.gate" FIFO, so the program keeps running until it
    // is terminated.
    m_.writeFile(windowsPath, "#!/bin/sh\nread x < \"$0.gate\"\n");
    // C:\ is the machine's drive_c folder.
    std::string gate = m_.root() + "/drive_c" + windowsPath.substr(2) + ".gate";
    for (char& c : gate) {
      if (c == '\\') c = '/';
    }
    // Opening a FIFO for reading waits for a writer, and none ever opens it.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    handles_.push_back(m_.os().processes().start(windowsPath, "", true));
    // The caption to wait for is the file name after the last backslash, e.g. "DIRUzi.exe".
    const std::string name = windowsPath.substr(windowsPath.rfind('\\') + 1);
    // Polls up to 100000 times, with no sleep, until the started program appears in the process
    // list.
    for (int i = 0; i < 100000 && !listed(name); ++i) {
    }
    ASSERT_TRUE(listed(name));
  }

  bool listed(const std::string& name) {
    // Compares whole captions exactly, so names differing only in case do not match.
    for (const std::string& c : m_.os().processes().wmiProcessCaptions()) {
      if (c == name) return true;
    }
    return false;
  }

 private:
  TempMachine& m_;
  std::vector<ProcessHandle> handles_;
};

TEST(EngineJobFile, RoundTripsKeyForKeyInOrder) {
  TempMachine m;
  m.run().state.ForceGateway = "1";
  const std::string includes = "upd-3,upd-2,upd-1,0";
  // Writes the head first; SkipAssessment is then added to the same PATCHMANAGEMENT section.
  WriteJobFileHead(m.run(), includes);
  WriteJobSkipAssessment(m.run(), "1");

  const std::string file = EngineJobFile(m.run());
  // The job file sits directly in the installation path under a fixed name.
  EXPECT_EQ(file, m.installationPath() + "2001==DE20150000000==1.ini");
  // Sections and keys in the order the file must hold them. ForceGateway comes from the run state
  // and SkipAssessment from the second write.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      expected = {
          {"PreProcess",
           {{"JobId", "0"},
            {"ApplicationName", "Patch Deployment"},
            {"jobexecdt", ""},
            {"Description", "Patch Deployment"},
            {"ProcessName", "BaseComponents\\PatchManagement\\DIRuzi.exe"},
            {"Parameter", ""},
            {"ParameterRequired", ""},
            {"ExpectedProcessTime", "INFINITE"},
            {"DownloadParameter", ""},
            {"ExpectedFtpTime", "INFINITE"},
            {"Mode", "Execute"},
            {"Deploytype", ""},
            {"ServerName", ""},
            {"AccessName", ""},
            {"AccessToken", ""}}},
          {"PATCHMANAGEMENT",
           {{"includeupdateids", includes},
            {"Reboot", "False"},
            {"ForceGateway", "1"},
            {"SkipAssessment", "1"}}},
      };
  // The expected text is rebuilt with CRLF endings and compared with the whole file, which also
  // checks key order and that there are no extra keys.
  std::string text;
  for (const auto& [section, keys] : expected) {
    text += "[" + section + "]\r\n";
    for (const auto& [key, value] : keys) {
      EXPECT_EQ(ReadIni(m.run(), section, key, file), value) << key;
      text += key + "=" + value + "\r\n";
    }
  }
  EXPECT_EQ(m.readFile(file), text);
}

TEST(AssessmentWaitLimitMs, MinutesToMilliseconds) {
  // A limit of 0 minutes gives -1.
  EXPECT_EQ(AssessmentWaitLimitMs(0), -1);
  // 90 × 60000 = 5400000 ms.
  EXPECT_EQ(AssessmentWaitLimitMs(90), 5400000);
  // 35791 × 60000 = 2147460000 is the largest result that fits under 2147483647. 35792 × 60000 =
  // 2147520000 does not, so it raises kOverflow, and so do the negative and maximum inputs.
  EXPECT_EQ(AssessmentWaitLimitMs(35791), 2147460000);
  for (int32_t minutes : {35792, -35792, 2147483647}) {
    SCOPED_TRACE(minutes);
    try {
      AssessmentWaitLimitMs(minutes);
      ADD_FAILURE() << "no overflow";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kOverflow);
    }
  }
}

TEST(LaunchDeployment, SkipAssessmentChoice) {
  struct Row {
    const char* name;
    const char* enabled;
    const char* threshold;
    const char* taken;
    const char* skip;
    const char* message;  // "" when none
  };
  const char* within = "Last successful assessment time within threshold value.";
  const char* exceed =
      "Last successful assessment time exceed threshold value, Skip Assessment Prior Deployment.";
  // skip is the SkipAssessment written to the job file. It is "0" when the threshold is above the
  // time taken. It is the policy's enabled value when the time taken is equal or greater, with an
  // empty or non-numeric threshold read as 0.
  const Row rows[] = {
      {"switched off, whatever the times", "0", "30", "45", "0", ""},
      {"threshold above the time taken", "1", "31", "30", "0", within},
      {"equal times exceed", "1", "30", "30", "1", exceed},
      {"empty threshold and time 0 exceed", "1", "", "0", "1", exceed},
      {"text that is no number counts as 0", "1", "abc", "5", "1", exceed},
      {"the policy's own value is passed on", "2", "10", "12.5", "2", exceed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    m.run().state.SkipAssessmentEnabled = row.enabled;
    m.run().state.SkipAssessmentThreshold = row.threshold;
    // No engine installed: the launch stops after the choice.
    EXPECT_EQ(LaunchDeployment(m.run(), "a,0", row.taken), DeploymentLaunch::Ended);
    EXPECT_EQ(ReadIni(m.run(), "PATCHMANAGEMENT", "SkipAssessment", EngineJobFile(m.run())),
              row.skip);
    // Compares pointers, which works because the rows hold the `within` and `exceed` pointers
    // themselves; "" is never equal to either.
    EXPECT_EQ(logged(m, within), row.message == within);
    EXPECT_EQ(logged(m, exceed), row.message == exceed);
    const auto records = m.logRecords();
    // The first two records log the time taken and the threshold, each with its raw value in field
    // 4.
    ASSERT_GE(records.size(), 2U);
    EXPECT_EQ(records[0][3], "Last successful assessment time taken : ");
    EXPECT_EQ(records[0][4], row.taken);
    EXPECT_EQ(records[1][3], "Skip assessment threshold : ");
    EXPECT_EQ(records[1][4], row.threshold);
    EXPECT_TRUE(logged(m, "Unable to perform deployment activity"));
    EXPECT_EQ(schTime(m, "PatchStatus"), "NOT CURRENT");
  }
}

TEST(LaunchDeployment, RunsTheEngineWithTheJobFileAndKeepsTheBookkeeping) {
  TempMachine m;
  installEngine(m);
  m.run().state.SkipAssessmentEnabled = "0";
  // The counter goes from 2 to 3 when the engine is launched.
  m.run().state.GateDeployCount = 2;
  m.run().state.WindowRemainingMs = -1;
  EXPECT_EQ(LaunchDeployment(m.run(), "a,0", "0"), DeploymentLaunch::Ended);
  // The engine saw Deployment as the mode and got the job file path as its only argument.
  EXPECT_EQ(engineNotes(m), "PatchMode=Deployment\n[" + EngineJobFile(m.run()) + "]\n");
  EXPECT_EQ(schTime(m, "DepCounter"), "3");
  EXPECT_EQ(schTime(m, "PatchStatus"), "NOT CURRENT");
  // The mode is cleared once the engine returns.
  EXPECT_EQ(schTime(m, "PatchMode"), "");
  EXPECT_TRUE(logged(m, "Running deployment"));
}

TEST(LaunchDeployment, DeploymentAlreadyRunningChangesNoBookkeeping) {
  TempMachine m;
  installEngine(m);
  // State that a running deployment must leave exactly as it is.
  const std::string state =
      "[SchTime]\r\nPatchMode=Deployment\r\nDepCounter=1\r\nPatchStatus=CURRENT\r\n";
  m.writeFile(m.run().state.SchPatchIniPath, state);
  m.run().state.SkipAssessmentEnabled = "1";
  RunningPrograms running(m);
  running.start(m.programFolder() + "\\DIRUzi.exe");

  EXPECT_EQ(LaunchDeployment(m.run(), "a,0", "45"), DeploymentLaunch::AlreadyRunning);
  EXPECT_TRUE(logged(m, "Deployment already running"));
  // ForceGateway stays empty, but SkipAssessment is still written: 45 against an empty threshold
  // (read as 0) gives the enabled value "1".
  EXPECT_EQ(ReadIni(m.run(), "PATCHMANAGEMENT", "ForceGateway", EngineJobFile(m.run())), "");
  EXPECT_EQ(ReadIni(m.run(), "PATCHMANAGEMENT", "SkipAssessment", EngineJobFile(m.run())), "1");
  // The ini is compared byte for byte with what was written before the launch.
  EXPECT_EQ(m.readFile(m.run().state.SchPatchIniPath), state);
  // The running engine is not ended.
  EXPECT_TRUE(running.listed("DIRUzi.exe"));
}

TEST(LaunchDeployment, EndsARunningAssessmentToDeploy) {
  TempMachine m;
  m.writeFile(m.run().state.SchPatchIniPath, "[SchTime]\r\nPatchMode=Assessment\r\n");
  m.run().state.SkipAssessmentEnabled = "1";
  m.run().state.SkipAssessmentThreshold = "30";
  RunningPrograms running(m);
  running.start(m.programFolder() + "\\ZOVOdav.exe");
  // Both engines are listed before the launch.
  running.start(m.programFolder() + "\\DIRUzi.exe");

  // The running assessment engine is this test's stand-in; the deployment engine replaces it.
  EXPECT_EQ(LaunchDeployment(m.run(), "a,0", "30"), DeploymentLaunch::Ended);
  EXPECT_TRUE(logged(m, "Assessment already running, initiate Assessment termination."));
  EXPECT_FALSE(logged(m, "Deployment already running"));
  EXPECT_TRUE(logged(m, "Running deployment"));
  // The mode written as Assessment before the launch is empty afterwards.
  EXPECT_EQ(schTime(m, "PatchMode"), "");
}

TEST(ScanAssess, RunsTheEngineOnceWithItsLimitAndClearsTheMode) {
  TempMachine m(TempMachine::makeTime(2026, 3, 2, 10, 0, 0), "DIRUZI");
  installEngine(m);
  m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml({}));
  // Two calls in a row on the same run.
  Scan_Assess(m.run());
  Scan_Assess(m.run());
  const RunState& s = m.run().state;
  // The engine ran once per call, each time with no arguments and with the mode set to Assessment.
  EXPECT_EQ(engineNotes(m), "PatchMode=Assessment\n[]\nPatchMode=Assessment\n[]\n");
  // The limit from the default policy: 5400000 ms, or 90 minutes.
  EXPECT_EQ(s.WindowRemainingMs, 5400000);
  EXPECT_TRUE(s.AssessmentActive);
  EXPECT_EQ(s.CurrentActivity, "Assessment");
  EXPECT_EQ(s.ReassessLimit, 2);
  EXPECT_EQ(schTime(m, "PatchMode"), "");
  int checks = 0;
  // The prerequisite check is logged once across both calls.
  for (const std::string& message : messages(m)) checks += message == "Check Prerequisite KB.";
  EXPECT_EQ(checks, 1);
}

TEST(ScanAssess, WithoutTheEngineNothingRuns) {
  TempMachine m;
  // With no engine, the mode written beforehand must stay untouched.
  m.writeFile(m.run().state.SchPatchIniPath, "[SchTime]\r\nPatchMode=Deployment\r\n");
  Scan_Assess(m.run());
  EXPECT_TRUE(logged(m, "Unable to perform assessment activity, DIRUzi.exe file not exist"));
  EXPECT_FALSE(m.run().state.AssessmentActive);
  EXPECT_EQ(schTime(m, "PatchMode"), "Deployment");
}

TEST(ScanAssess, ALimitBeyond32BitsEndsTheRun) {
  TempMachine m;
  installEngine(m);
  test::PrerequisitePolicy policy;
  // 40000 × 60000 = 2400000000, which is above the largest 32-bit value.
  policy.assessmentMinutes = "40000";
  m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml(policy));
  EXPECT_THROW(Scan_Assess(m.run()), RunEnded);
  // The overflow is raised before the engine starts.
  EXPECT_EQ(engineNotes(m), "");
  EXPECT_EQ(schTime(m, "PatchMode"), "");
  bool reported = false;
  for (const auto& r : m.logRecords()) {
    if (r.at(3) == "Preparing to assess.") {
      // The error record gives module, procedure, level, message, error number 6 and "Overflow",
      // in that order.
      reported = r.at(0) == "ModMain" && r.at(1) == "Scan_Assess" && r.at(2) == "ERROR" &&
                 r.at(4) == "6" && r.at(5) == "Overflow";
    }
  }
  EXPECT_TRUE(reported);
  // The run ends by logging that the application stopped.
  EXPECT_EQ(messages(m).back(), "Application stopped.");
}

// However the engine run is left, no mode stays behind for the next instance.
TEST(PatchMode, NeverLeftSet) {
  struct Row {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    void (*path)(TempMachine&);
  };
  const Row rows[] = {
      {"assessment ran", [](TempMachine& m) { Scan_Assess(m.run()); }},
      {"assessment limit overflowed",
       [](TempMachine& m) {
         test::PrerequisitePolicy policy;
         policy.assessmentMinutes = "99999";
         m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml(policy));
         EXPECT_THROW(Scan_Assess(m.run()), RunEnded);
       }},
      {"deployment ran", [](TempMachine& m) { LaunchDeployment(m.run(), "a,0", "0"); }},
      {"deployment engine missing",
       [](TempMachine& m) {
         // Removes the engine installed for every row.
         m.os().files().deleteFile(enginePath(m));
         LaunchDeployment(m.run(), "a,0", "0");
       }},
      {"error during the engine run",
       [](TempMachine& m) {
         // The body throws inside the mode scope; the mode must still be cleared as the error
         // passes through.
         EXPECT_THROW(withPatchMode(m.run(), kPatchModeDeployment,
                                    [] { throw RuntimeError(err::kPermissionDenied); }),
                      RuntimeError);
       }},
      {"run ended during the engine run",
       [](TempMachine& m) {
         EXPECT_THROW(withPatchMode(m.run(), kPatchModeAssessment, [] { throw RunEnded{}; }),
                      RunEnded);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh machine for each row, with the engine installed, skip assessment switched off and a
    // window remaining time of -1.
    TempMachine m;
    installEngine(m);
    m.run().state.SkipAssessmentEnabled = "0";
    m.run().state.WindowRemainingMs = -1;
    row.path(m);
    EXPECT_EQ(schTime(m, "PatchMode"), "");
  }
}

}  // namespace
}  // namespace zv
