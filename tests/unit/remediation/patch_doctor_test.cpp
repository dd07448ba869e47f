#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "remediation/failure_codes.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

// A machine without gateway or download site: every fix tool is "not obtained", which still
// leaves entries to report.
class PatchDoctor : public ::testing::Test {
 protected:
  PatchDoctor() {
    RunState& s = m.run().state;
    s.RunStartTime = TempMachine::makeTime(2026, 3, 2, 10, 0, 0);
    s.RunStartStamp = "03/02/2026 10:00:00";
    s.RunStartDigits = "20260302100000";
    s.CurrentActivity = "Assessment";
    m.run().settings.RegID = "R42";
    m.run().settings.BlacklistBaseUrl = "";
    m.writeFile(m.programFolder() + "\\PatchHexcode.txt", "80072EE2\r\n8024402F\r\n");
  }

  std::string dataPost() { return m.installationPath() + "NDataPost\\"; }
  std::string statusFile() {
    return m.installationPath() + "NDatapost\\wppatchhexcodestatus_N_R42_patchhexcode_" +
           "20260302100000.txt";
  }
  bool logged(const std::string& message) {
    for (const auto& r : m.logRecords()) {
      if (r.size() > 3 && r[3] == message) return true;
    }
    return false;
  }

  using TempMachine = test::TempMachine;
  TempMachine m;
};

TEST_F(PatchDoctor, CodesOfAFailureFileBecomeItsStatusFile) {
  m.writeFile(dataPost() + "Scan_PatchFailure_1.TXT",
              "header one\r\nheader two\r\n"
              "10:01 FATAL: install failed hr=0x80072ee2 later\r\n"
              "10:02 WARNING: again hr=0x80072EE2\r\n"
              "10:03 WARNING: not listed = 0x80240022\r\n");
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
  m.writeFile(dataPost() + "a_patchfailure_1.txt", "h\r\nh\r\nx FATAL: hr=0x80240001\r\n");
  m.writeFile(dataPost() + "b_patchfailure_2.txt", "h\r\nh\r\nx FATAL: hr=0x80240002\r\n");

  GetHexCode(m.run());

  EXPECT_TRUE(m.exists(dataPost() + "a_patchfailure_1.txt"));
  const std::string status = m.readFile(statusFile());
  // One name for both files of the run: whichever came last is what the data center sees.
  EXPECT_EQ(status.find("80240001") == std::string::npos,
            status.find("80240002") != std::string::npos);
}

TEST_F(PatchDoctor, HeaderOnlyOrEmptyFilesStartNothing) {
  m.writeFile(dataPost() + "a_patchfailure_1.txt", "h\r\nh");
  m.writeFile(dataPost() + "b_patchfailure_2.txt", "");
  m.writeFile(dataPost() + "c_other_3.txt", "h\r\nh\r\nx FATAL: hr=0x80240002\r\n");

  GetHexCode(m.run());

  EXPECT_FALSE(m.run().state.PatchDoctorRan);
  EXPECT_FALSE(m.exists(statusFile()));
}

}  // namespace
}  // namespace zv
