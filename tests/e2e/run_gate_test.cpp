// AUTODEPLOY runs admitted or ended by the day's window, the daily limit, the policy document
// and the "till current" rule, through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/e2e_support.h"
#include "platform/emulated/registry_store.h"

namespace zv::e2e {
namespace {

// ZOVODAV_SOURCE_DIR is a compile-time path to the source tree, so the fixtures are read in place
// and never copied into the machine.
std::string fixture(const std::string& name) {
  return readFile(std::string(ZOVODAV_SOURCE_DIR) + "/tests/fixtures/schedule/" + name);
}

// Keeps only field 3, the message column; at() throws on a record with fewer fields, so a
// malformed record fails the test instead of reading past the end.
std::vector<std::string> messages(const Machine& m) {
  std::vector<std::string> out;
  for (const auto& r : m.records(kDeployLog)) out.push_back(r.at(3));
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Builds a single [SchTime] section with CRLF line ends, keeping the pairs in the given order; for
// example {{"Dt","2026-3-2"}} gives "[SchTime]\r\nDt=2026-3-2\r\n".
std::string schTime(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string text = "[SchTime]\r\n";
  for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
  return text;
}

// The key is matched only after a CRLF, so "Dt=" never matches inside "LastDt=". It answers
// "<absent>" when the key is missing, so a present but empty value stays different from a missing
// key. Example: "...\r\nPolicyID=8\r\n" gives "8". A last line with no CRLF is returned whole,
// because npos minus start reaches past the end.
std::string iniValue(const std::string& ini, const std::string& key) {
  const std::string prefix = "\r\n" + key + "=";
  const size_t at = ini.find(prefix);
  if (at == std::string::npos) return "<absent>";
  const size_t start = at + prefix.size();
  return ini.substr(start, ini.find("\r\n", start) - start);
}

// Monday 2 March 2026: the fixture's window runs from 22:00 to 02:00 on Mondays.
const std::vector<std::pair<std::string, std::string>> kReadToday = {
    {"Dt", "2026-3-2"},
    {"FTIME", "22:00"},
    {"ToTime", "02:00"},
    {"SchDepCounter", "3"},
    {"DepCounter", "0"},
    {"InstallTillCurrent", "0"},
    {"PatchStatus", "NOT CURRENT"},
    {"LastDeployDate", "02/23/2026 22:30:0"},
    {"LRDate", "03/02/2026 22:10:0"}};

// MSUpd_OLD.xml carries PolicyId 7 and MSUpd.xml carries 8, so the run at 23:30 on Monday, inside
// 22:00 to 02:00, sees a changed policy. It must log both ids and stamp the change in
// SchPatch.ini.
TEST(RunGate, PolicyChangeInsideTheWindowIsReadAndRecorded) {
  Machine m;
  const std::string program = m.programFolderHost() + "/";
  std::string oldPolicy = fixture("policy-weekly-past-midnight.xml");
  // "<PolicyId>8<" is 12 characters, so the tag is swapped in place for one of equal length; if
  // the fixture lacked it, find would give npos and replace would throw, failing the test.
  oldPolicy.replace(oldPolicy.find("<PolicyId>8<"), 12, "<PolicyId>7<");
  writeFile(program + "MSUpd.xml", fixture("policy-weekly-past-midnight.xml"));
  writeFile(program + "MSUpd_OLD.xml", oldPolicy);
  writeFile(program + "SchPatch.ini", schTime(kReadToday));

  m.run({"AUTODEPLOY"}, "2026-03-02 23:30:00");

  const auto got = messages(m);
  EXPECT_TRUE(has(got, "Policy new policyid : 8"));
  EXPECT_TRUE(has(got, "Policy old policyid : 7"));
  EXPECT_TRUE(has(got, "Auto Deployment Schedule"));
  EXPECT_TRUE(has(got, "OS Found."));
  EXPECT_EQ(got.back(), "Application stopped.");
  const std::string ini = readFile(program + "SchPatch.ini");
  // After the run both deploy dates are expected to be empty, while the mismatch and last-read
  // stamps take the run time with its seconds written unpadded as "0".
  EXPECT_EQ(iniValue(ini, "LastDeployDate"), "");
  EXPECT_EQ(iniValue(ini, "LastDeploymentSchDate"), "");
  EXPECT_EQ(iniValue(ini, "PolicyMisMatchOn"), "03/02/2026 23:30:0");
  EXPECT_EQ(iniValue(ini, "LRDate"), "03/02/2026 23:30:0");
  EXPECT_EQ(iniValue(ini, "PolicyID"), "8");
  EXPECT_EQ(iniValue(ini, "Dt"), "2026-3-2");  // an existing key keeps its spelling
  // The policy hides the Action Center notice, in the 64-bit view.
  RegistryStore reg(m.root() + "/registry.reg", true);
  RegKey key;
  ASSERT_EQ(
      reg.openKey(Hive::LocalMachine,
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", 0x100, key),
      0);
  RegValue value;
  ASSERT_EQ(reg.queryValue(key, "HideSCAHealth", value), 0);
  // The value is a little-endian DWORD of 1; the explicit length of 4 keeps the three zero bytes
  // that a C string would cut off.
  EXPECT_EQ(value.data, std::string("\x01\x00\x00\x00", 4));
}

// Each row starts on a fresh Machine, and only DepCounter differs from the shared settings. A
// refusal must stop the run before OS detection and before NDatapost is created.
TEST(RunGate, RefusedRunsEndBeforeTheMachineIsTouched) {
  struct Row {
    const char* name;
    const char* at;
    const char* depCounter;
    const char* record;
  };
  // The first row runs exactly at ToTime, 02:00:00, and expects a refusal. The second runs at
  // 23:30 with DepCounter 3 equal to SchDepCounter 3; its message keeps a trailing space, and the
  // comparison is exact.
  const Row rows[] = {
      {"the window's end to the second", "2026-03-02 02:00:00", "0",
       "Agent time is not in patch deployment time or Deployment has been done for the day"},
      {"daily limit reached inside the window", "2026-03-02 23:30:00", "3",
       "Deploy threshold has been exceed more than "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    // The copy leaves kReadToday unchanged for the other tests and rows.
    auto keys = kReadToday;
    for (auto& [k, v] : keys) {
      if (k == "DepCounter") v = row.depCounter;
    }
    writeFile(m.programFolderHost() + "/SchPatch.ini", schTime(keys));
    m.run({"AUTODEPLOY"}, row.at);
    const auto got = messages(m);
    EXPECT_TRUE(has(got, row.record));
    EXPECT_FALSE(has(got, "OS Found."));
    EXPECT_FALSE(std::filesystem::exists(m.installationHost() + "/NDatapost"));
    EXPECT_EQ(got.back(), "Application stopped.");
  }
}

TEST(RunGate, PastMidnightWindowAdmitsEarlyMorningRuns) {
  Machine m;
  writeFile(m.programFolderHost() + "/SchPatch.ini", schTime(kReadToday));
  writeFile(m.programFolderHost() + "/MSUpd.xml", fixture("policy-weekly-past-midnight.xml"));
  // Tuesday 01:30 falls in Monday's window through the yesterday test.
  m.run({"AUTODEPLOY"}, "2026-03-03 01:30:00");
  const auto got = messages(m);
  EXPECT_TRUE(has(got, "OS Found."));
  // Fields 4 to 6 of every "Auto Deployment Schedule" record must be "Y". If no such record is
  // written, the loop checks nothing, so the OS Found check carries the admission.
  const auto records = m.records(kDeployLog);
  for (const auto& r : records) {
    if (r[3] == "Auto Deployment Schedule") {
      EXPECT_EQ(r[4], "Y");
      EXPECT_EQ(r[5], "Y");
      EXPECT_EQ(r[6], "Y");
    }
  }
}

// Worked case: the last attempt was on 30 December 2026 and the run is at noon on Tuesday 5
// January 2027. The latest Monday window start before the run is 01/04/2027 22:00, which is later
// than the attempt, so with InstallTillCurrent=1 the run must go on across the year change.
TEST(RunGate, TillCurrentCatchesUpAcrossTheYearEnd) {
  Machine m;
  const std::string program = m.programFolderHost() + "/";
  writeFile(program + "MSUpd.xml", fixture("policy-weekly-past-midnight.xml"));
  writeFile(program + "SchPatch.ini", schTime({{"Dt", "2027-1-5"},
                                               {"FTIME", "22:00"},
                                               {"ToTime", "02:00"},
                                               {"SchDepCounter", "3"},
                                               {"DepCounter", "0"},
                                               {"InstallTillCurrent", "1"},
                                               {"PatchStatus", "NOT CURRENT"},
                                               {"LCurrDate", "12/31/2026 8:0:0"},
                                               {"LastDeployDate", "12/30/2026 9:0:0"},
                                               {"LastDeploymentSchDate", "12/28/2026 22:00"}}));
  // Tuesday noon: no window today, Monday's window of 4 January has passed since the attempt.
  m.run({"AUTODEPLOY"}, "2027-01-05 12:00:00");
  const auto got = messages(m);
  EXPECT_TRUE(has(got, "Last Configured Deployment Schedule on : 01/04/2027 22:00"));
  EXPECT_TRUE(has(got,
                  " Last Deployment schedule date : 01/04/2027 22:00 Last Deployment attempt "
                  "date : 12/30/2026 9:0:0"));
  EXPECT_TRUE(has(got, "Proceed for deployment till current "));
}

// Every row must end with exit code 0 and "Application stopped." For the rows with a number, an
// error record from subReadXMLForScheDule must carry that number in its message field.
TEST(RunGate, BrokenPolicyDocumentsAreReportedNeverFatal) {
  struct Row {
    const char* name;
    std::string policy;
    const char* errorNumber;  // nullptr: no error record expected
  };
  std::string nonNumeric = fixture("policy-weekly-past-midnight.xml");
  // "<DeploymentsPerDay>3<" is 21 characters; only the digit becomes the letter x, so the document
  // stays well formed.
  nonNumeric.replace(nonNumeric.find("<DeploymentsPerDay>3<"), 21, "<DeploymentsPerDay>x<");
  const Row rows[] = {
      {"not XML", fixture("policy-not-xml.xml"), nullptr},
      {"too few children", fixture("policy-short.xml"), "91"},
      {"non-numeric deployments per day", nonNumeric, "13"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    writeFile(m.programFolderHost() + "/MSUpd.xml", row.policy);
    writeFile(m.programFolderHost() + "/SchPatch.ini", schTime(kReadToday));
    const RunResult r = m.run({"AUTODEPLOY"}, "2026-03-02 23:30:00");
    EXPECT_EQ(r.exitCode, 0);
    bool errorSeen = false;
    for (const auto& rec : m.records(kDeployLog)) {
      if (rec[1] == "subReadXMLForScheDule" && rec[2] == "ERROR") {
        errorSeen = true;
        if (row.errorNumber != nullptr) {
          EXPECT_EQ(rec[3], row.errorNumber);
        }
      }
    }
    // The not-XML row passes only if no error record at all appears, and the other rows only if
    // one does.
    EXPECT_EQ(errorSeen, row.errorNumber != nullptr);
    EXPECT_EQ(messages(m).back(), "Application stopped.");
  }
}

}  // namespace
}  // namespace zv::e2e

namespace zv::e2e {
namespace {

// ProductName is removed from both the 64-bit (0x100) and the 32-bit (0x200) registry view.
// machine.ini is changed to version 5.1 with Available=0. The run must then report Windows XP with
// service pack 0 and log the Get_OS_SP_For_Assessment error.
TEST(MachineFacts, OsDetectionFallsBackToTheVersionTableAndSurvivesWithoutWmi) {
  Machine m;
  {
    RegistryStore reg(m.root() + "/registry.reg", true);
    for (unsigned sam : {0x100U, 0x200U}) {
      RegKey key;
      ASSERT_EQ(reg.openKey(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                            sam, key),
                0);
      reg.deleteValue(key, "ProductName");
    }
  }
  std::string facts = readFile(m.root() + "/machine.ini");
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"MajorVersion=10", "MajorVersion=5"},
        {"MinorVersion=0", "MinorVersion=1"},
        {"Available=1", "Available=0"}}) {
    // Each text is replaced at its first occurrence only; a missing one gives npos and replace
    // throws.
    facts.replace(facts.find(from), from.size(), to);
  }
  writeFile(m.root() + "/machine.ini", facts);

  m.run({"AUTODEPLOY"}, "2026-03-02 10:00:00");
  bool wmiError = false;
  for (const auto& r : m.records(kDeployLog)) {
    if (r[3] == "OS Found.") {
      EXPECT_EQ(r[4], "Windows XP");
    }
    if (r[3] == "Service Pack.") {
      EXPECT_EQ(r[4], "0");
    }
    if (r[1] == "Get_OS_SP_For_Assessment" && r[2] == "ERROR") {
      wmiError = true;
      EXPECT_EQ(r[3], "Retrieving OS and Service Pack");
    }
  }
  EXPECT_TRUE(wmiError);
}

}  // namespace
}  // namespace zv::e2e
