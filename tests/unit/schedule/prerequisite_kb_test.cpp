// The prerequisite KB check: which KB stops the walk, the fix tool's attempts and the back-off.
#include "schedule/prerequisite_kb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/readers.h"
#include "support/policy_xml.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::PrerequisitePolicy;
using test::TempMachine;

// Thirty-one asterisks, the banner message that opens and closes the check. Comparing
// messages(m).back() with it shows the check reached its closing record on every path.
const std::string kStars(31, '*');

// A fix tool that only notes how it was called.
void installTool(TempMachine& m) {
  // The "tool" is a shell script saved under the .exe name. Each run appends its arguments,
  // wrapped in brackets, to calls.txt in the same folder, so "[PREKB]\n" means exactly one run
  // with the single argument PREKB.
  m.writeFile(m.programFolder() + "\\ZIRUze.exe",
              "#!/bin/sh\necho \"[$*]\" >> \"$(dirname \"$0\")/calls.txt\"\n");
}

std::string toolCalls(TempMachine& m) {
  const std::string calls = m.programFolder() + "\\calls.txt";
  // An absent calls.txt reads as "", which the tests take to mean the tool never ran.
  return m.exists(calls) ? m.readFile(calls) : "";
}

std::vector<std::string> messages(TempMachine& m) {
  std::vector<std::string> out;
  // Field 1 of a log record is the procedure and field 3 the message. Only this check's own
  // records are kept, in log order.
  for (const auto& r : m.logRecords()) {
    if (r.at(1) == "SubPreKBScriptInstallation") out.push_back(r.at(3));
  }
  return out;
}

bool logged(TempMachine& m, const std::string& message) {
  for (const std::string& s : messages(m)) {
    // Matches the whole message exactly, not a substring, so trailing spaces in the expected texts
    // matter.
    if (s == message) return true;
  }
  return false;
}

std::string ini(TempMachine& m, const char* section, const char* key) {
  // Reads through the same ReadIni and SchPatch.ini path as the code under test. The rows expect
  // "" for a key that is absent or was blanked.
  return ReadIni(m.run(), section, key, m.run().state.SchPatchIniPath);
}

// Each row leaves a failed KB1 with attempts left in the state. Only the shape of the list (or a
// missing policy) keeps the tool from running. The ini file must then come back byte for byte
// unchanged.
TEST(SubPreKBScriptInstallation, ListsThatAreNotWalked) {
  struct Row {
    const char* name;
    // nullptr writes no MSUpd.xml at all, while "" writes a document whose list is empty. Only the
    // second echoes "Prerequisite KB list : ".
    const char* kbList;  // nullptr: no policy document
  };
  const Row rows[] = {
      {"no policy document", nullptr},
      {"a single KB without a comma", "KB1"},
      {"a list that begins with a comma", ",KB1,"},
      {"an empty list", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    installTool(m);
    // FailAttempt=1 with KB1 failed would lead to a fix run if the list were walked, so an empty
    // calls.txt proves the walk did not happen.
    const std::string state = "[KBINStall]\r\nFailAttempt=1\r\n[KB1]\r\nInstallStatus=Failed\r\n";
    m.writeFile(m.run().state.SchPatchIniPath, state);
    std::vector<std::string> expected = {kStars, "Check Prerequisite KB."};
    if (row.kbList != nullptr) {
      PrerequisitePolicy policy;
      policy.kbList = row.kbList;
      m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml(policy));
      expected.push_back(std::string("Prerequisite KB list : ") + row.kbList);
    }
    // Without a walk, the records are the banner, the opening line, the optional list echo, the
    // completion line and the banner again, in that order.
    expected.insert(expected.end(), {"Prerequisite KB check completed.", kStars});

    SubPreKBScriptInstallation(m.run());
    EXPECT_EQ(messages(m), expected);
    EXPECT_EQ(toolCalls(m), "");
    EXPECT_EQ(m.readFile(m.run().state.SchPatchIniPath), state);
  }
}

TEST(SubPreKBScriptInstallation, AttemptsAndBackOff) {
  // Shorthand for TempMachine::makeTime(year, month, day, hour, minute, second).
  const auto t = TempMachine::makeTime;
  struct Row {
    const char* name;
    DateTime now;
    const char* kbList;
    const char* state;  // SchPatch.ini before the run
    bool toolRuns;
    const char* nextAttempt;  // "NextAttemptDate" afterwards
    const char* failAttempt;  // "FailAttempt" afterwards ("" once the round was cleared)
    const char* record;       // a record that must be there, or ""
  };
  // Rows whose FailAttempt is 3 or more have used up the attempts (PreKBFailAttemptLimit is 3 in
  // PublishesTheAssessmentLimits). The next date is the last fix date plus PreKBRetryDays (7):
  // 03/02 9:00 gives 03/09. The row dated 03/04 still expects 03/09 rather than 03/11, so the date
  // comes from LstFixRDate, not today. With no fix date it is today plus 7. On or after
  // NextAttemptDate the tool runs again and both keys end up "".
  const Row rows[] = {
      {"every KB installed clears the round", t(2026, 3, 2, 10, 0, 0), "KB1,KB2",
       "[KBINStall]\r\nFailAttempt=2\r\nNextAttemptDate=03/09/2026\r\n"
       "[KB1]\r\nInstallStatus=Success\r\n[KB2]\r\nInstallStatus=Success\r\n",
       false, "", "", "Patch already installed/not applicable : KB2"},
      {"trailing comma, KB installed, no flag yet: the walk stops at the empty item",
       t(2026, 3, 2, 10, 0, 0), "KB1,",
       "[KBINStall]\r\nFailAttempt=2\r\n[KB1]\r\nInstallStatus=Success\r\n", false, "", "",
       "Patch need to check "},
      {"trailing comma, flag left by another item: one more fix run", t(2026, 3, 2, 10, 0, 0),
       "KB1,", "[KBInvoke]\r\nLastFlag=X\r\n[KB1]\r\nInstallStatus=Success\r\n", true, "", "", ""},
      {"KB missing, attempts left", t(2026, 3, 2, 10, 0, 0), "KB1,",
       "[KBINStall]\r\nFailAttempt=0\r\n[KB1]\r\nInstallStatus=Failed\r\n", true, "", "0",
       "Calling ZIRUze.exe "},
      {"a KB installed before the missing one", t(2026, 3, 2, 10, 0, 0), "KB0,KB1",
       "[KB0]\r\nInstallStatus=Success\r\n", true, "", "", "Patch need to check KB1"},
      {"attempts used up, last fix run today: back off", t(2026, 3, 2, 10, 0, 0), "KB1,",
       "[KBINStall]\r\nFailAttempt=3\r\nNextAttemptDate=\r\n"
       "[KB1]\r\nInstallStatus=Failed\r\nLstFixRDate=03/02/2026 9:0:0\r\n",
       false, "03/09/2026", "3", "After failure attempt, next EXE attempt on  : 03/09/2026"},
      {"attempts used up, no fix date on record: backs off from today", t(2026, 3, 2, 10, 0, 0),
       "KB1,", "[KBINStall]\r\nFailAttempt=4\r\n", false, "03/09/2026", "4",
       "After failure attempt, next EXE attempt on  : 03/09/2026"},
      {"attempts used up on an earlier day: the round still gets its date", t(2026, 3, 4, 10, 0, 0),
       "KB1,", "[KBINStall]\r\nFailAttempt=3\r\n[KB1]\r\nLstFixRDate=03/02/2026 9:0:0\r\n", false,
       "03/09/2026", "3", "After failure attempt, next EXE attempt on  : 03/09/2026"},
      {"back-off date already past when set: the next run starts a new round",
       t(2026, 3, 20, 10, 0, 0), "KB1,",
       "[KBINStall]\r\nFailAttempt=3\r\nNextAttemptDate=03/09/2026\r\n"
       "[KB1]\r\nLstFixRDate=03/02/2026 9:0:0\r\n",
       true, "", "", ""},
      {"backing off, the date still ahead", t(2026, 3, 8, 23, 59, 0), "KB1,",
       "[KBINStall]\r\nFailAttempt=3\r\nNextAttemptDate=03/09/2026\r\n"
       "[KB1]\r\nLstFixRDate=03/02/2026 9:0:0\r\n",
       false, "03/09/2026", "3", ""},
      {"on the back-off date a new round starts", t(2026, 3, 9, 0, 1, 0), "KB1,",
       "[KBINStall]\r\nFailAttempt=3\r\nNextAttemptDate=03/09/2026\r\n"
       "[KB1]\r\nLstFixRDate=03/02/2026 9:0:0\r\n",
       true, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own machine set to row.now, so the back-off comparisons run against that
    // moment.
    TempMachine m(row.now);
    installTool(m);
    PrerequisitePolicy policy;
    policy.kbList = row.kbList;
    m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml(policy));
    // The policy is written before the state, and both exist before the check runs. An empty
    // row.state still creates an empty SchPatch.ini.
    m.writeFile(m.run().state.SchPatchIniPath, row.state);

    SubPreKBScriptInstallation(m.run());
    // Compares the whole calls.txt, so two runs, or a run with other arguments, would fail here.
    EXPECT_EQ(toolCalls(m), row.toolRuns ? "[PREKB]\n" : "");
    if (row.toolRuns) {
      // After a fix run the check leaves WindowRemainingMs at -1. Rows without a run do not check
      // it.
      EXPECT_EQ(m.run().state.WindowRemainingMs, -1);
    }
    EXPECT_EQ(ini(m, "KBINStall", "NextAttemptDate"), row.nextAttempt);
    EXPECT_EQ(ini(m, "KBINStall", "FailAttempt"), row.failAttempt);
    // An empty record text means the row asserts no particular record.
    if (*row.record != '\0') {
      EXPECT_TRUE(logged(m, row.record));
    }
    // The check closes with the banner on every row: the clear, the empty-item stop, the fix run
    // and the back-off.
    EXPECT_EQ(messages(m).back(), kStars);
  }
}

// A leftover LastFlag=X and an installed KB1. The installed record must carry "Description :
// Success" in its next field, and after the walk LastFlag is still present but with an empty
// value.
TEST(SubPreKBScriptInstallation, InstalledKbNamesItsStatusAndTheFlagFollowsTheEmptyItem) {
  TempMachine m;
  installTool(m);
  m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml({}));
  m.writeFile(m.run().state.SchPatchIniPath,
              "[KBInvoke]\r\nLastFlag=X\r\n[KB1]\r\nInstallStatus=Success\r\n");
  SubPreKBScriptInstallation(m.run());
  bool described = false;
  for (const auto& r : m.logRecords()) {
    // The last matching record decides, and described stays false if none matches.
    if (r.at(3) == "Patch already installed/not applicable : KB1") {
      described = r.at(4) == "Description : Success";
    }
  }
  EXPECT_TRUE(described);
  const std::string text = m.readFile(m.run().state.SchPatchIniPath);
  // The key must survive with an empty value, not be removed, so the search is for "LastFlag="
  // followed directly by the line end.
  EXPECT_NE(text.find("LastFlag=\r\n"), std::string::npos) << text;
}

// No installTool call here, so ZIRUze.exe is absent. The check logs the attempt and the full path
// it looked for, and leaves FailAttempt and NextAttemptDate exactly as they were.
TEST(SubPreKBScriptInstallation, MissingToolLeavesTheBookkeepingAsItWas) {
  TempMachine m;
  m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml({}));
  const std::string state =
      "[KBINStall]\r\nFailAttempt=1\r\nNextAttemptDate=\r\n[KB1]\r\nInstallStatus=Failed\r\n";
  m.writeFile(m.run().state.SchPatchIniPath, state);
  SubPreKBScriptInstallation(m.run());
  EXPECT_TRUE(logged(m, "Calling ZIRUze.exe "));
  // The path is programFolder plus the tool name, the same place installTool writes to.
  EXPECT_TRUE(logged(m, "Exe not found on application path " + m.programFolder() + "\\ZIRUze.exe"));
  EXPECT_EQ(m.readFile(m.run().state.SchPatchIniPath), state);
  EXPECT_EQ(messages(m).back(), kStars);
}

// The check copies the policy's limits into run state. A missing re-assessment limit becomes 0.
// Neither row sets the fail-attempt limit or retry days, so 3 and 7 are what reach the state when
// PrerequisitePolicy leaves them at their defaults.
TEST(SubPreKBScriptInstallation, PublishesTheAssessmentLimits) {
  struct Row {
    const char* name;
    const char* reassess;
    // int16_t matches the type compared against state.ReassessLimit, so EXPECT_EQ compares like
    // with like.
    int16_t reassessLimit;
  };
  // nullptr leaves the re-assessment element out of the generated policy, and "2" gives it.
  const Row rows[] = {{"with a re-assessment limit", "2", 2}, {"without one", nullptr, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    PrerequisitePolicy policy;
    policy.kbList = "KB1";
    policy.assessmentMinutes = "90";
    policy.reassessLimit = row.reassess;
    m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml(policy));
    SubPreKBScriptInstallation(m.run());
    EXPECT_EQ(m.run().state.ReassessLimit, row.reassessLimit);
    EXPECT_EQ(m.run().state.AssessmentTimeLimitMinutes, 90);
    EXPECT_EQ(m.run().state.PreKBFailAttemptLimit, 3);
    EXPECT_EQ(m.run().state.PreKBRetryDays, 7);
  }
}

// A non-numeric fail-attempt limit does not throw out of SubPreKBScriptInstallation. It returns
// normally, and its last record is the ERROR record, number 13, "Type mismatch", logged under
// ModMain.
TEST(SubPreKBScriptInstallation, AnUnreadablePolicyValueEndsOnlyTheCheck) {
  TempMachine m;
  PrerequisitePolicy policy;
  policy.failAttemptLimit = "many";
  m.writeFile(m.programFolder() + "\\MSUpd.xml", test::policyXml(policy));
  SubPreKBScriptInstallation(m.run());
  const auto records = m.logRecords();
  // Checked with ASSERT first because records.back() on an empty vector would be undefined.
  ASSERT_FALSE(records.empty());
  const auto& last = records.back();
  EXPECT_EQ(last.at(0), "ModMain");
  EXPECT_EQ(last.at(1), "SubPreKBScriptInstallation");
  EXPECT_EQ(last.at(2), "ERROR");
  EXPECT_EQ(last.at(3), "13");
  EXPECT_EQ(last.at(4), "Type mismatch");
}

}  // namespace
}  // namespace zv
