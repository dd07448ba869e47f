/*
 * Tests FncDeployPatch on a TempMachine. Each case writes an assessment data file, policy files
 * and SchTime values, runs the driver once, then checks the log, SchTime keys and the engine job
 * file. The fixture sets a run start stamp and ProceedTillCurrent before any case runs, so no post
 * is made and no engine starts unless a case clears it. dataLine and update build '#@@#'-joined
 * lines with the same defaults, so a case names only the fields it tests.
 */
#include "engine/deployment_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine_interface.h"
#include "engine/job_file.h"
#include "run/readers.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

// Fields 0..26 of an assessment line; `overrides` sets the ones a case cares about.
std::string dataLine(std::initializer_list<std::pair<int, std::string>> overrides,
                     int fieldCount = 27) {
  // Every field starts as "x". Fields 7, 19 and 26 start as "0"; the cases set them to "1" to mark
  // an installed update (7) or the reboot indicators (19, 26).
  std::vector<std::string> fields(fieldCount, "x");
  // The bound check lets a short line skip defaults it has no room for. With fieldCount 20, fields
  // 7 and 19 are set and 26 is skipped.
  for (int index : {7, 19, 26}) {
    if (index < fieldCount) fields[index] = "0";
  }
  if (17 < fieldCount) fields[17] = "1/9/2026";
  // Overrides are not bound-checked, so a caller must keep their indexes below fieldCount.
  for (const auto& [index, value] : overrides) fields[index] = value;
  std::string line;
  // The separator goes between fields only: three fields a, b, c give "a#@@#b#@@#c".
  for (int i = 0; i < fieldCount; ++i) line += (i == 0 ? "" : "#@@#") + fields[i];
  return line + "\r\n";
}

class DeploymentDriver : public ::testing::Test {
 protected:
  DeploymentDriver() {
    // The driver uses this stamp as the clock. The HeadersOnly case expects it in LCurrDate, and
    // the reboot case expects it in LastAssessDt.
    m.run().state.RunStartStamp = "03/02/2026 10:00:00";
    // Past the window, so nothing is posted and no engine starts unless a case asks for it.
    m.run().state.ProceedTillCurrent = true;
    // A blacklist dated after every update here, that lists none of them.
    m.writeFile(m.programFolder() + "\\PatchBlackList.txt", "Release Date=12/31/2030\r\n");
    // An empty content blacklist, so no update in these cases is excluded by it.
    m.writeFile(m.programFolder() + "\\ConBlacklist.xml", "<ConBlacklist/>");
    // Default policy: one node for Security Updates with product list "Windows#@#". The
    // node-selection test rewrites this file for each row.
    m.writeFile(m.programFolder() + "\\MSUpd.xml",
                "<policy><upcls a=\"Security Updates\" b=\"PL\" c=\"Windows#@#\"/></policy>");
  }

  void assessment(const std::string& lines) {
    // Two header lines always come before the data lines, so assessment("") gives a file with
    // headers and no updates.
    m.writeFile(m.installationPath() + engine::kScanFolder + engine::kAssessmentData,
                "h1\r\nh2\r\n" + lines);
  }
  // Field 3 of a log record holds the message. The match is exact, so a message with extra text is
  // not found.
  bool logged(const std::string& message) {
    for (const auto& r : m.logRecords()) {
      if (r.size() > 3 && r[3] == message) return true;
    }
    return false;
  }

  test::TempMachine m;
};

// No assessment file is written for this case.
TEST_F(DeploymentDriver, NoAssessmentDataChangesNothing) {
  FncDeployPatch(m.run());

  EXPECT_TRUE(logged("Data for missing file does not exists."));
  // The status is left unset rather than marked current or not current.
  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "");
}

TEST_F(DeploymentDriver, HeadersOnlyRecordTheMachineCurrent) {
  assessment("");
  // A prior assessment stamp. With no updates listed, the machine is reported CURRENT from the run
  // start stamp.
  WriteSchTime(m.run(), "LastAssessDt", "03/02/2026 08:00:00");

  FncDeployPatch(m.run());

  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "CURRENT");
  EXPECT_EQ(ReadSchTime(m.run(), "LCurrDate"), "03/02/2026 10:00:00");
}

// A short line fails even when neither its reboot indicators nor its selection would read the
// missing fields.
TEST_F(DeploymentDriver, AShortDataLineEndsTheDeploymentNotCurrent) {
  // Only fields 0..19 exist. Field 7 is "1", so the line is an installed update that would not be
  // selected.
  assessment(dataLine({{7, "1"}}, 20));
  // A mode set before the run must be cleared by the end, even when the run fails.
  WriteSchTime(m.run(), engine::kPatchModeKey, "1");

  FncDeployPatch(m.run());

  EXPECT_TRUE(logged("Deploying Patch."));
  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "NOT CURRENT");
  EXPECT_EQ(ReadSchTime(m.run(), engine::kPatchModeKey), "");
}

// An update line: id, classification, product; `more` sets further fields.
std::string update(const std::string& id, const std::string& classification,
                   const std::string& product,
                   std::initializer_list<std::pair<int, std::string>> more = {}) {
  // Fields 6, 9, 10 and 15 hold id, classification, product and "KB"+id. The `more` pairs are
  // appended after them, so they can also override these four.
  std::vector<std::pair<int, std::string>> fields = {
      {6, id}, {9, classification}, {10, product}, {15, "KB" + id}};
  fields.insert(fields.end(), more.begin(), more.end());
  // The same defaults as dataLine, always with all 27 fields.
  std::vector<std::string> all(27, "x");
  for (int index : {7, 19, 26}) all[index] = "0";
  all[17] = "1/9/2026";
  for (const auto& [index, value] : fields) all[index] = value;
  std::string line;
  for (size_t i = 0; i < all.size(); ++i) line += (i == 0 ? "" : "#@@#") + all[i];
  return line + "\r\n";
}

// Which updates the policy's nodes select from the assessment data: the include list handed
// to the engine (no engine on this machine, so the launch ends there).
TEST_F(DeploymentDriver, NodesSelectTheirUpdatesNewestFirst) {
  struct Row {
    const char* name;
    const char* nodes;
    std::string lines;
    const char* includeList;
  };
  // includeList is the expected includeupdateids value: the selected ids, latest line first, then
  // "0". For example, row one selects A, B and C in file order and gives "C,B,A,0".
  const Row rows[] = {
      {"three updates in file order", R"(<upcls a="Security Updates" b="PL" c="Windows 10#@#"/>)",
       update("A", "Security Updates", "Windows 10") +
           update("B", "Security Updates", "Windows 10") +
           update("C", "Security Updates", "Windows 10"),
       "C,B,A,0"},
      {"Application Packs are the Service Packs",
       R"(<upcls a="Application Packs" b="PL" c="Windows 10#@#"/>)",
       update("A", "Service Packs", "Windows 10") + update("B", "Application Packs", "Windows 10"),
       "A,0"},
      {"classification compared exactly, product without regard to case or blanks",
       R"(<upcls a="Security Updates" b="PL" c=" windows 10 #@#"/>)",
       update("A", "security updates", "Windows 10") +
           update("B", "Security Updates", "WINDOWS 10"),
       "B,0"},
      {"an installed update is never selected",
       R"(<upcls a="Security Updates" b="PL" c="Windows 10#@#"/>)",
       update("A", "Security Updates", "Windows 10", {{7, "1"}}) +
           update("B", "Security Updates", "Windows 10"),
       "B,0"},
      {"two Windows nodes with empty products collect an OS update once",
       R"(<upcls a="Critical Updates" b="PL" c="Windows 10#@#" ptype="Windows"/>)"
       R"(<upcls a="Critical Updates" b="PL" c="Windows 10#@#" ptype="Windows"/>)",
       update("A", "Critical Updates", ""), "A,0"},
      {"a node without a product type takes none from the node before it",
       R"(<upcls a="Critical Updates" b="PL" c="Windows 10#@#" ptype="Windows"/>)"
       R"(<upcls a="Critical Updates" b="PL" c="Windows 10#@#"/>)",
       update("A", "Critical Updates", ""), "A,A,0"},
      {"a product named twice selects its update twice",
       R"(<upcls a="Critical Updates" b="PL" c="#@#"/>)", update("A", "Critical Updates", ""),
       "A,A,0"},
      {"a list without a separator is one product",
       R"(<upcls a="Security Updates" b="PL" c="Windows 10"/>)"
       R"(<upcls a="Critical Updates" b="PL" c="Office 2016"/>)",
       update("A", "Security Updates", "Windows 10") +
           update("B", "Critical Updates", "Windows 10") +
           update("C", "Critical Updates", "Office 2016"),
       "C,A,0"},
      {"an empty product list skips its node",
       R"(<upcls a="Security Updates" b="PL" c=""/>)"
       R"(<upcls a="Critical Updates" b="PL" c="Windows 10#@#"/>)",
       update("A", "Security Updates", "Windows 10") +
           update("B", "Critical Updates", "Windows 10"),
       "B,0"},
  };
  // All rows share one machine; each row rewrites the policy and the assessment file before its
  // run.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m.writeFile(m.programFolder() + "\\MSUpd.xml",
                std::string("<policy>") + row.nodes + "</policy>");
    assessment(row.lines);

    FncDeployPatch(m.run());

    // Reads the include list from the job file the driver wrote, with a 5000-character buffer and
    // "" when the key is absent.
    EXPECT_EQ(m.os().profiles().getString("PATCHMANAGEMENT", "includeupdateids", "", 5000,
                                          EngineJobFile(m.run())),
              row.includeList);
    // With no engine installed, every row's launch ends as NOT CURRENT.
    EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "NOT CURRENT") << "no engine here";
  }
}

// Reboot indicators count on lines that are not selected, and a machine still waiting for its
// reboot after a deployment is left alone: no post, no engine, no assessment.
TEST_F(DeploymentDriver, RebootIndicatorsDecideTheStatusAndTheGate) {
  // Field 7 marks the update installed, so it is not selected, but fields 19 and 26 still give
  // Reboot Required.
  assessment(update("A", "Security Updates", "Windows 10", {{7, "1"}, {19, "1"}, {26, "1"}}));
  // A stamp from the day before; the run replaces it with the run start stamp.
  WriteSchTime(m.run(), "LastAssessDt", "03/01/2026 08:00:00");

  FncDeployPatch(m.run());

  EXPECT_TRUE(
      logged("Unable to perform deployment activity, updates not missing as per last "
             "assessment data"));
  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "Reboot Required");
  EXPECT_EQ(ReadSchTime(m.run(), "LCurrDate"), "") << "not current while a reboot is due";
  EXPECT_EQ(ReadSchTime(m.run(), "LastAssessDt"), "03/02/2026 10:00:00") << "assessed today";
}

TEST_F(DeploymentDriver, AMachineAwaitingItsRebootIsLeftAlone) {
  assessment(update("A", "Security Updates", "Windows 10", {{19, "1"}, {26, "1"}}));
  // The gate already records a deployment (count 2) that is waiting for its reboot.
  m.run().state.GatePatchStatus = "Reboot Required";
  m.run().state.GateDeployCount = 2;
  m.run().state.ProceedTillCurrent = false;
  // The window ends at 23:59 on the run's day, after the 10:00 start, so the machine is still
  // inside the window.
  m.run().state.WindowEndStamp = "20260302235900";

  FncDeployPatch(m.run());

  EXPECT_TRUE(
      logged("Either System Required Reboot or latest patch assessment has not performed."));
  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "Reboot Required");
  // No assessment ran, so no assessment stamp was written.
  EXPECT_EQ(ReadSchTime(m.run(), "LastAssessDt"), "");
  EXPECT_FALSE(logged("**********Updates Collected***************"));
  EXPECT_EQ(m.logText().find("fncPatchStatusWebPost"), std::string::npos) << "nothing posted";
}

TEST_F(DeploymentDriver, AnExpiredWindowSkipsTheInstallationAndOnlyReportsIt) {
  assessment(update("A", "Security Updates", "Windows 10"));
  m.run().state.ProceedTillCurrent = false;
  // The stamp is yyyymmddhhmmss: 09:59 is one minute before the 10:00 run start.
  m.run().state.WindowEndStamp = "20260302095900";  // a minute before the clock

  FncDeployPatch(m.run());

  std::vector<std::string> messages;
  for (const auto& r : m.logRecords()) {
    // Field 1 is the procedure, so only FncDeployPatch's own messages are kept.
    if (r.size() > 3 && r[1] == "FncDeployPatch") messages.push_back(r[3]);
  }
  // The last three messages are taken; the driver must log at least three.
  const std::vector<std::string> tail(messages.end() - 3, messages.end());
  // The banner is 58 stars on each side of the message.
  const std::string stars(58, '*');
  EXPECT_EQ(tail, (std::vector<std::string>{
                      stars, "Installation skipped due to patch window has been expired.", stars}));
  EXPECT_EQ(ReadSchTime(m.run(), "PatchStatus"), "");
  // No job file is written when the window has expired.
  EXPECT_FALSE(m.os().files().fileExists(EngineJobFile(m.run())));
  EXPECT_NE(m.logText().find("fncPatchStatusWebPost"), std::string::npos) << "the final post";
}

}  // namespace
}  // namespace zv
