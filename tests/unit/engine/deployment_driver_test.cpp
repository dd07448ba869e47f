#include "engine/deployment_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine_interface.h"
#include "run/readers.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

// Fields 0..26 of an assessment line; `overrides` sets the ones a case cares about.
std::string dataLine(std::initializer_list<std::pair<int, std::string>> overrides,
                     int fieldCount = 27) {
  std::vector<std::string> fields(fieldCount, "x");
  for (int index : {7, 19, 26}) {
    if (index < fieldCount) fields[index] = "0";
  }
  for (const auto& [index, value] : overrides) fields[index] = value;
  std::string line;
  for (int i = 0; i < fieldCount; ++i) line += (i == 0 ? "" : "#@@#") + fields[i];
  return line + "\r\n";
}

class DeploymentDriver : public ::testing::Test {
 protected:
  DeploymentDriver() {
    m.run().state.RunStartStamp = "03/02/2026 10:00:00";
    // Past the window, so nothing is posted and no engine starts unless a case asks for it.
    m.run().state.ProceedTillCurrent = true;
    m.writeFile(m.programFolder() + "\\PatchBlackList.txt", "\r\n");
    m.writeFile(m.programFolder() + "\\ConBlacklist.xml", "<ConBlacklist/>");
    m.writeFile(m.programFolder() + "\\MSUpd.xml",
                "<policy><upcls a=\"Security Updates\" b=\"PL\" c=\"Windows#@#\"/></policy>");
  }

  void assessment(const std::string& lines) {
    m.writeFile(m.installationPath() + engine::kScanFolder + engine::kAssessmentData,
                "h1\r\nh2\r\n" + lines);
  }
  bool logged(const std::string& message) {
    for (const auto& r : m.logRecords()) {
      if (r.size() > 3 && r[3] == message) return true;
    }
    return false;
  }

  test::TempMachine m;
};

TEST_F(DeploymentDriver, NoAssessmentDataChangesNothing) {
  FncDeployPatch(m.run());

  EXPECT_TRUE(logged("Data for missing file does not exists."));
  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "");
}

TEST_F(DeploymentDriver, HeadersOnlyRecordTheMachineCurrent) {
  assessment("");
  WriteSchTime(m.run(), "LastAssessDt", "03/02/2026 08:00:00");

  FncDeployPatch(m.run());

  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "CURRENT");
  EXPECT_EQ(ReadSchTime(m.run(), "LCurrDate"), "03/02/2026 10:00:00");
}

// A short line fails even when neither its reboot indicators nor its selection would read the
// missing fields.
TEST_F(DeploymentDriver, AShortDataLineEndsTheDeploymentNotCurrent) {
  assessment(dataLine({{7, "1"}}, 20));
  WriteSchTime(m.run(), engine::kPatchModeKey, "1");

  FncDeployPatch(m.run());

  EXPECT_TRUE(logged("Deploying Patch."));
  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "NOT CURRENT");
  EXPECT_EQ(ReadSchTime(m.run(), engine::kPatchModeKey), "");
}

}  // namespace
}  // namespace zv
