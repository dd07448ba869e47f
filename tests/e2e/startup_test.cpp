// Start-up and orderly exit through the real binary: the log records, files and keys a run leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e/e2e_support.h"

namespace zv::e2e {
namespace {

using Records = std::vector<std::vector<std::string>>;
using ::testing::ElementsAre;

// Monday 2 March 2026 at 10:00, the faked time for every run in this file.
constexpr char kAt[] = "2026-03-02 10:00:00";

// Level and message of every record, the way an engineer scans the log.
std::vector<std::string> messages(const Records& records) {
  // Joins field 2, the level, and field 3, the message, with "|", so the level takes part in each
  // comparison.
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.at(2) + "|" + r.at(3));
  return out;
}

// The eight records a registered run writes first, in this order. The installation path record
// ends in a space and carries the path itself in field 4.
const std::vector<std::string> kStartRecords = {
    "INFO|*****************************************************",
    "INFO|1.0.0",
    "INFO|Application started",
    "INFO|Registry reading start.",
    "INFO|VornMobile installation path ",
    "INFO|Registry reading complete",
    "INFO|Reading VORNMobile.INI start.",
    "INFO|Reading VORNMobile.INI complete.",
};

std::vector<std::string> startThen(std::vector<std::string> rest) {
  std::vector<std::string> all = kStartRecords;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// The word arrives with literal quotes and in lower case. The header must be exactly the Software
// and Version lines before #Date, the date is written unpadded, every record has the seven fields
// named in #Fields, and no assessment log is created.
TEST(Startup, QuotedLowerCaseWordRunsDeploymentModeIntoItsOwnLog) {
  Machine m;
  const RunResult r = m.run({"\"autodeploy\""}, kAt);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  const std::string log = readFile(m.logHost(kDeployLog));
  EXPECT_EQ(log.substr(0, log.find("\r\n#Date: ")),
            "#Software: VORN.AgentMonitoring.ZOVOdav\r\n#Version: 1.0.0");
  EXPECT_NE(log.find("#Date: 3/2/2026 10:00:0"), std::string::npos);
  EXPECT_NE(log.find("\r\n#Fields: dtime\tform\tmodule\ttype\tval1\tval2\tval3\r\n"),
            std::string::npos);
  const Records records = m.records(kDeployLog);
  EXPECT_THAT(messages(records),
              ::testing::IsSupersetOf(startThen({"INFO|Command-Line Parameter : autodeploy"})));
  EXPECT_EQ(messages(records).back(), "INFO|Application stopped.");
  // The form column differs in case between record 0 and record 1, and both are compared exactly.
  EXPECT_EQ(records[0][0], "ModMain");
  EXPECT_EQ(records[0][1], "InitializeEXE");
  EXPECT_EQ(records[1][0], "modMain");
  EXPECT_EQ(records[4][4], "C:\\Program Files\\VAZIDA\\Agent");
  for (const auto& rec : records) EXPECT_EQ(rec.size(), 7U) << rec.at(3);
  EXPECT_FALSE(fileExists(m.logHost(kAssessLog)));
}

TEST(Startup, CommandWordsSelectModeAndLogFile) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* logFile;
    const char* verdict;  // the validation's record
    bool deploymentMode;
  };
  // All four rows log to the assessment file. The empty word and "DEPLOY" run deployment mode,
  // "Y,D" passes the check but runs neither mode, and "SCAN" is refused.
  const Row rows[] = {
      {"empty word runs deployment mode but logs to the assessment file",
       {},
       kAssessLog,
       "INFO|Command-Line Parameter : ",
       true},
      {"a part of the word list passes",
       {"DEPLOY"},
       kAssessLog,
       "INFO|Command-Line Parameter : DEPLOY",
       true},
      {"text spanning the comma passes and runs neither mode",
       {"Y,D"},
       kAssessLog,
       "INFO|Command-Line Parameter : Y,D",
       false},
      {"an unknown word is refused", {"SCAN"}, kAssessLog, "INFO|Invalid Parameter", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    EXPECT_EQ(m.run(row.args, kAt).exitCode, 0);
    const std::vector<std::string> got = messages(m.records(row.logFile));
    // Two more than the start records guarantees that both the verdict index and a final record
    // exist before they are read.
    ASSERT_GE(got.size(), kStartRecords.size() + 2);
    EXPECT_EQ(got[kStartRecords.size()], row.verdict);
    // Only deployment mode looks at the operating system.
    EXPECT_EQ(std::find(got.begin(), got.end(), "INFO|OS Found.") != got.end(), row.deploymentMode);
    EXPECT_EQ(got.back(), "INFO|Application stopped.");
  }
}

// An empty regID ends the run with no log and no output at all. A Type of three spaces or an empty
// SiteID creates the log but stops it at the installation path record.
TEST(Startup, UnregisteredAgentEndsSilently) {
  struct Row {
    const char* name;
    const char* value;
    const char* data;
    bool logCreated;
  };
  const Row rows[] = {
      {"empty RegID: nothing is touched", "regID", "", false},
      {"blank Type: the log ends at the installation path", "Type", "   ", true},
      {"empty SiteID", "SiteID", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    m.setRegistryString("SOFTWARE\\VAZIDA", row.value, row.data);
    const RunResult r = m.run({"AUTODEPLOY"}, kAt);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(fileExists(m.logHost(kDeployLog)), row.logCreated);
    if (row.logCreated) {
      EXPECT_EQ(messages(m.records(kDeployLog)).back(), "INFO|VornMobile installation path ");
    }
  }
}

// 70000 minus 65536 is 4464, the low 16 bits, which appear in the log file name.
TEST(Startup, DwordRegIdIsReadAsItsLow16BitsInText) {
  Machine m;
  m.setRegistryDword("SOFTWARE\\VAZIDA", "regID", 70000);
  EXPECT_EQ(m.run({"AUTODEPLOY"}, kAt).exitCode, 0);
  EXPECT_TRUE(fileExists(m.logHost("wppatchmanagementAutoDeployment_4464_patchlog.log")));
}

// "old\r\n" is 5 bytes, so the file is exactly row.size bytes. The kept log must still start with
// its old bytes and gain no new "#Software: " header; the deleted one is rewritten with a header.
TEST(Startup, LogOverFiveMillionBytesStartsOver) {
  struct Row {
    const char* name;
    size_t size;
    bool kept;
  };
  const Row rows[] = {{"exactly 5,000,000 bytes is kept", 5000000, true},
                      {"one byte more is deleted", 5000001, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    const std::string old = "old\r\n" + std::string(row.size - 5, 'x');
    writeFile(m.logHost(kDeployLog), old);
    m.run({"AUTODEPLOY"}, kAt);
    const std::string log = readFile(m.logHost(kDeployLog));
    EXPECT_EQ(log.compare(0, old.size(), old) == 0, row.kept);
    EXPECT_EQ(log.find("#Software: ") != std::string::npos, !row.kept);
  }
}

// The error record's field 4 must be "0", and the run must still reach "Application stopped."
TEST(Startup, MissingAgentIniIsReportedAndTheRunGoesOn) {
  Machine m;
  std::filesystem::remove(m.installationHost() + "/VORNMobile.ini");
  m.run({"AUTODEPLOY"}, kAt);
  const Records records = m.records(kDeployLog);
  bool found = false;
  for (const auto& r : records) {
    if (r[3] == "Reading VornMobile.ini") {
      found = true;
      EXPECT_EQ(r[2], "ERROR");
      EXPECT_EQ(r[4], "0");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(messages(records).back(), "INFO|Application stopped.");
}

// mkdtemp fills in the XXXXXX of tmpl in place. The binary is copied into a folder with no
// machine, so it must exit with 2 and exactly one line on stderr; a named but missing machine must
// appear in that line.
TEST(Startup, NoMachineExitsWithStatusTwoAndOneLine) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zv-nomachine-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::filesystem::copy_file(std::string(ZOVODAV_BINARY_DIR) + "/ZOVOdav", tmpl + "/ZOVOdav.exe");
  const RunResult r = runProcess({tmpl + "/ZOVOdav.exe", "AUTODEPLOY"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  const RunResult named = runProcess({tmpl + "/ZOVOdav.exe", "AUTODEPLOY"},
                                     {"ZOVODAV_MACHINE=" + tmpl + "/no-such-machine"});
  EXPECT_EQ(named.exitCode, 2);
  EXPECT_NE(named.err.find("no-such-machine"), std::string::npos);
  std::filesystem::remove_all(tmpl);
}

TEST(Startup, BadFilesNeverCrashTheRunAndAreNotLost) {
  struct Row {
    const char* name;
    const char* file;  // relative to the machine root
    std::string bytes;
    bool logExpected;
  };
  // The length of 18 is given explicitly because the bytes contain NULs.
  const std::string junk("\x00\xff\xfe\x01[\x00garbage\r\n\x80\x81", 18);
  const Row rows[] = {
      {"binary registry: the agent is not found, the file stays", "registry.reg", junk, false},
      {"truncated UTF-16 registry", "registry.reg", std::string("\xff\xfeW\x00i\x00n", 7), false},
      {"binary agent INI: the run goes on", "drive_c/Program Files/VAZIDA/Agent/VORNMobile.ini",
       junk, true},
      {"binary log: records are appended after it",
       "drive_c/Program Files/VAZIDA/Agent/BaseComponents/PatchManagement/ApplicationLog/"
       "wppatchmanagementAutoDeployment_2001_patchlog.log",
       junk, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    const std::string path = m.root() + "/" + row.file;
    writeFile(path, row.bytes);
    const RunResult r = m.run({"AUTODEPLOY"}, kAt);
    EXPECT_EQ(r.exitCode, 0);
    // The file must still begin with the bytes written, so a bad file is never truncated or
    // replaced, although bytes may be appended after it.
    EXPECT_EQ(readFile(path).compare(0, row.bytes.size(), row.bytes), 0);
    EXPECT_EQ(fileExists(m.logHost(kDeployLog)), row.logExpected);
    if (row.logExpected) {
      EXPECT_NE(readFile(m.logHost(kDeployLog)).find("Application stopped."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zv::e2e
