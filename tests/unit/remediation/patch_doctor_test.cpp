/*
 * Drives GetHexCode over failure files in the NDataPost folder of a temporary machine where every
 * fix-tool download fails. Each test writes files whose names do or don't contain patchfailure and
 * runs GetHexCode once per case. It then checks the log records, whether each failure file
 * survives, and the text of the single status file named from RegID and RunStartDigits. In the
 * first test a code listed in the fixture's PatchHexcode.txt gets an empty hexcodedata entry,
 * while an unlisted code is reported as not automated.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "remediation/failure_codes.h"
#include "support/fake_components.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

// A machine whose gateway and download site answer nothing: every fix tool is "not obtained",
// which still leaves entries to report.
class PatchDoctor : public ::testing::Test {
 protected:
  // The start stamp, its digit form and the activity must match the expected scandtime, status
  // file name and ftype. An empty BlacklistBaseUrl makes the run log that no generic download url
  // exists, unless a test sets one.
  PatchDoctor() {
    m.useComponents(unreachable);
    RunState& s = m.run().state;
    s.RunStartTime = TempMachine::makeTime(2026, 3, 2, 10, 0, 0);
    s.RunStartStamp = "03/02/2026 10:00:00";
    s.RunStartDigits = "20260302100000";
    s.CurrentActivity = "Assessment";
    m.run().settings.RegID = "R42";
    m.run().settings.BlacklistBaseUrl = "";
    // Two codes, one per CRLF line; the first one appears in mixed case in the first test's
    // failure file.
    m.writeFile(m.programFolder() + "\\PatchHexcode.txt", "80072EE2\r\n8024402F\r\n");
  }

  std::string dataPost() { return m.installationPath() + "NDataPost\\"; }
  // Every failure file of a run shares this name, because it carries only RegID and
  // RunStartDigits, so a later write replaces an earlier one.
  std::string statusFile() {
    return m.installationPath() + "NDatapost\\wppatchhexcodestatus_N_R42_patchhexcode_" +
           "20260302100000.txt";
  }
  // Field 3 of a log record holds its message.
  bool logged(const std::string& message) {
    for (const auto& r : m.logRecords()) {
      if (r.size() > 3 && r[3] == message) return true;
    }
    return false;
  }

  // The entry expected for a code absent from PatchHexcode.txt when no tool can be downloaded.
  static std::string notAutomated(const std::string& code) {
    return "<hexcodedata><hexcode>" + code +
           "</hexcode><status>Failure</status><desc>Hexcode not automated and cannot be "
           "downloaded</desc></hexcodedata>";
  }
  // The codes of "HexCode retrieved from" records, in log order.
  std::vector<std::string> retrieved() {
    std::vector<std::string> codes;
    for (const auto& r : m.logRecords()) {
      // Field 5 of these records carries the code.
      if (r.size() > 5 && r[3] == "HexCode retrieved from") codes.push_back(r[5]);
    }
    return codes;
  }

  using TempMachine = test::TempMachine;
  test::FakeComponents unreachable;
  TempMachine m;
};

// The two header lines are skipped. Both 0x80072ee2 and 0x80072EE2 yield one empty hexcodedata
// entry, and 80240022 is picked up even without hr= before it.
TEST_F(PatchDoctor, CodesOfAFailureFileBecomeItsStatusFile) {
  m.writeFile(dataPost() + "Scan_PatchFailure_1.TXT",
              "header one\r\nheader two\r\n"
              "10:01 FATAL: install failed hr=0x80072ee2 later\r\n"
              "10:02 WARNING: again hr=0x80072EE2\r\n"
              "10:03 WARNING: not listed = 0x80240022\r\n");
  // A limit of 1 with no attempts yet leaves a re-assessment to come, so the failure file is
  // expected to be deleted.
  m.run().state.ReassessLimit = 1;

  GetHexCode(m.run());

  EXPECT_TRUE(m.run().state.PatchDoctorRan);
  EXPECT_TRUE(logged("Generic Hexcode Download url not found"));
  EXPECT_TRUE(logged("Hexcode not automated and cannot be downloaded"));
  // Re-assessments remain: the next engine run writes the file again.
  EXPECT_FALSE(m.exists(dataPost() + "Scan_PatchFailure_1.TXT"));
  EXPECT_EQ(m.readFile(statusFile()),
            "<wppatchhexcodestatus><scandtime>03/02/2026 10:00:00</scandtime>"
            "<ftype>Assessment</ftype>"
            "<hexcodedata></hexcodedata>"
            "<hexcodedata><hexcode>80240022</hexcode><status>Failure</status>"
            "<desc>Hexcode not automated and cannot be downloaded</desc></hexcodedata>"
            "</wppatchhexcodestatus>\r\n");
}

TEST_F(PatchDoctor, LastReassessmentKeepsTheFileAndTheLaterFileReplacesTheStatus) {
  m.writeFile(dataPost() + "a_patchfailure_1.txt",
              "h\r\nh\r\nx FATAL: hr=0x80240001\r\nx FATAL: hr=0x80240003\r\n");
  m.writeFile(dataPost() + "b_patchfailure_2.txt",
              "h\r\nh\r\nx FATAL: hr=0x80240002\r\nx FATAL: hr=0x80240003\r\n");
  // With a base url set, the generic tool's failure becomes a download failure whose text ends in
  // the url plus /EXE/HexGeneric.exe.
  m.run().settings.BlacklistBaseUrl = "http://site";

  GetHexCode(m.run());

  // No re-assessment limit is set in this test, and the first file is still expected to exist
  // afterwards.
  EXPECT_TRUE(m.exists(dataPost() + "a_patchfailure_1.txt"));
  // Each file has its own seen list: the shared code is handled in both.
  const std::vector<std::string> codes = retrieved();
  ASSERT_EQ(codes.size(), 4U);
  EXPECT_EQ(codes[1], "80240003");
  EXPECT_EQ(codes[3], "80240003");
  // The order in which the files are handled isn't pinned; only the two unshared codes must
  // differ.
  EXPECT_NE(codes[0], codes[2]);
  // One name for both files of the run: the file handled last is what the data center sees,
  // with the generic tool's failure although the generic tool ran for the first file.
  EXPECT_EQ(m.readFile(statusFile()),
            "<wppatchhexcodestatus><scandtime>03/02/2026 10:00:00</scandtime>"
            "<ftype>Assessment</ftype>" +
                notAutomated(codes[2]) + notAutomated("80240003") +
                "<hexcode>HexGeneric</hexcode><status>Failure</status><desc>Failed to download "
                "from Internethttp://site/EXE/HexGeneric.exe</desc></wppatchhexcodestatus>\r\n");
}

TEST_F(PatchDoctor, TheFailureFileStaysOnlyWhenNoReassessmentFollows) {
  struct Row {
    const char* name;
    int16_t limit;
    int16_t attempts;
    bool timedOut;
    bool kept;
  };
  // A file is kept when the limit is 0, when the attempts have reached the limit, or when the
  // assessment timed out; only the row with limit 2 and one attempt deletes it.
  const Row rows[] = {
      {"no re-assessment allowed", 0, 0, false, true},
      {"re-assessments remain", 2, 1, false, false},
      {"the last re-assessment ran", 2, 2, false, true},
      {"the assessment timed out", 2, 0, true, true},
  };
  const std::string failureFile = dataPost() + "scan_patchfailure_1.txt";
  // All rows share one machine, so each row rewrites the failure file and removes the previous
  // row's status file before running.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m.writeFile(failureFile, "h\r\nh\r\nx FATAL: hr=0x80240001\r\n");
    if (m.exists(statusFile())) m.os().files().deleteFile(statusFile());
    RunState& s = m.run().state;
    s.ReassessLimit = row.limit;
    s.ReassessAttempts = row.attempts;
    s.AssessmentTimedOut = row.timedOut;

    GetHexCode(m.run());

    EXPECT_EQ(m.exists(failureFile), row.kept);
    // Read before it went: its codes are reported either way.
    EXPECT_NE(m.readFile(statusFile()).find("80240001"), std::string::npos);
  }
}

TEST_F(PatchDoctor, HeaderOnlyOrEmptyFilesStartNothing) {
  // Neither a file with only the two header lines nor an empty file yields a code, and a file
  // without patchfailure in its name isn't read even though it holds one.
  m.writeFile(dataPost() + "a_patchfailure_1.txt", "h\r\nh");
  m.writeFile(dataPost() + "b_patchfailure_2.txt", "");
  m.writeFile(dataPost() + "c_other_3.txt", "h\r\nh\r\nx FATAL: hr=0x80240002\r\n");

  GetHexCode(m.run());

  // With no code found the fix tools never start and no status file is written.
  EXPECT_FALSE(m.run().state.PatchDoctorRan);
  EXPECT_FALSE(m.exists(statusFile()));
}

}  // namespace
}  // namespace zv
