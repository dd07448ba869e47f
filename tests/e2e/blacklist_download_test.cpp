// The blacklist step of a deployment run through the real binary: the gateway, the data-center
// fallback, unpacking the archive, and servers and archives that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/datacenter.h"
#include "e2e/e2e_support.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;

const std::string kFixtures = std::string(ZOVODAV_SOURCE_DIR) + "/tests/fixtures/";
const char* const kArchiveFiles[] = {"PatchBlackList.txt", "PatchblacklistDr.txt",
                                     "ConBlacklist.xml", "WUAVersion.txt", "PatchHexcode.txt"};
// Monday 2 March 2026 inside the policy's 22:00 to 02:00 window, the policy read today.
constexpr char kInWindow[] = "2026-03-02 23:30:00";
constexpr char kSchTime[] =
    "[SchTime]\r\nDt=2026-3-2\r\nFTIME=22:00\r\nToTime=02:00\r\nSchDepCounter=3\r\n"
    "DepCounter=0\r\nInstallTillCurrent=0\r\nPatchStatus=NOT CURRENT\r\n";
const std::set<std::string> kStepProcedures = {"Download_BlackList", "DCDownload",
                                               "Download_BlackList_FromDC", "DownloadFile",
                                               "fncDownloadFile"};

// A source file of the demo archive as the archive holds it: CR LF line ends.
std::string archived(const std::string& name) {
  std::string text;
  for (char c : readFile(kFixtures + "blacklist/wblist/" + name)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A machine inside its deployment window, its gateway and download site on datacenter-sim.
class BlacklistStep : public ::testing::Test {
 protected:
  BlacklistStep() : dc(m.root() + "/site") {
    writeFile(program("MSUpd.xml"),
              readFile(kFixtures + "schedule/policy-weekly-past-midnight.xml"));
    writeFile(program("SchPatch.ini"), kSchTime);
    setGateway(dc.url("/gw/"));
  }

  std::string program(const std::string& name) const { return m.programFolderHost() + "/" + name; }

  void setGateway(const std::string& base) {
    writeFile(m.installationHost() + "/VORNMobile.ini",
              "[ProxySettings]\r\nProxyIP=\r\n[VornUpdates]\r\nDownLoadSite=" + dc.url("/dc") +
                  "\r\n[Download]\r\nWBListDownload=" + base + "\r\n");
  }

  Records run() {
    m.run({"AUTODEPLOY"}, kInWindow);
    return m.records(kDeployLog);
  }

  std::vector<std::string> requested() const {
    std::vector<std::string> paths;
    for (const RequestRecord& r : dc.requests()) paths.push_back(r.at("path"));
    return paths;
  }

  Machine m;
  DataCenter dc;
};

size_t count(const Records& records, const std::string& message) {
  return std::count_if(records.begin(), records.end(),
                       [&](const auto& r) { return r.at(3) == message; });
}

// Nothing but the orderly exit follows the blacklist step.
bool endedAtTheBlacklistStep(const Records& records) {
  auto last = std::find_if(records.rbegin(), records.rend(),
                           [](const auto& r) { return kStepProcedures.count(r.at(1)) != 0; });
  if (last == records.rend()) return false;
  for (auto r = records.rbegin(); r != last; ++r) {
    if (r->at(1) != "CloseAll" && r->at(1) != "subRegisterAutoUpdateRegistry") return false;
  }
  return records.back().at(3) == "Application stopped.";
}

TEST_F(BlacklistStep, WithoutAGatewayTheArchiveComesFromTheDataCenter) {
  for (const char* gateway : {"", "/"}) {
    SCOPED_TRACE(std::string("gateway \"") + gateway + "\"");
    setGateway(gateway);
    dc.putFile("dc/wblist/wblist.zip", readFile(kFixtures + "blacklist/wblist.zip"));

    const Records records = run();

    EXPECT_EQ(count(records, "Gateway is not configured"), 1U);
    EXPECT_EQ(count(records, "Downloaded Successfully from the DataCenter"), 1U);
    for (const char* name : kArchiveFiles)
      EXPECT_EQ(readFile(program(name)), archived(name)) << name;
    EXPECT_EQ(records.back().at(3), "Application stopped.");
  }
  EXPECT_EQ(requested(), std::vector<std::string>(2, "/dc/wblist/wblist.zip"));
}

TEST_F(BlacklistStep, GatewayWithoutTheConditionalListKeepsTheOldOne) {
  dc.putFile("gw/PatchBlacklist.txt", archived("PatchBlackList.txt"));
  writeFile(program("ConBlacklist.xml"), "<conblacklist/>");

  const Records records = run();

  EXPECT_EQ(count(records, "Download Complete..File copied to"), 1U);
  EXPECT_EQ(count(records, "Download Failed 3 times , Aborting download now"), 1U);
  EXPECT_EQ(count(records, "Attempt"), 4U);
  EXPECT_EQ(readFile(program("PatchBlacklist.txt")), archived("PatchBlackList.txt"));
  EXPECT_EQ(readFile(program("ConBlacklist.xml")), "<conblacklist/>");
  const std::vector<std::string> expected = {"/gw/PatchBlacklist.txt", "/gw/ConBlacklist.xml",
                                             "/gw/ConBlacklist.xml", "/gw/ConBlacklist.xml"};
  EXPECT_EQ(requested(), expected);
}

TEST_F(BlacklistStep, DataCenterFallbackSucceedsOnItsThirdAttempt) {
  setGateway("/");
  dc.putFile("dc/wblist/wblist.zip", readFile(kFixtures + "blacklist/wblist.zip"));
  dc.setFaults("/dc/wblist/wblist.zip 3*status=500 ok\n");

  const Records records = run();

  EXPECT_EQ(count(records, "Could Not Be Downloaded from the DataCenter "), 1U);
  EXPECT_EQ(count(records, "Attempt: "), 3U);
  EXPECT_EQ(count(records, "Downloaded Successfully from the DataCenter"), 1U);
  EXPECT_EQ(requested().size(), 4U);
  for (const char* name : kArchiveFiles) EXPECT_EQ(readFile(program(name)), archived(name)) << name;
}

TEST_F(BlacklistStep, ALeftOverFileGoesWithTheOtherFourNames) {
  setGateway("/");
  const std::string made = m.root() + "/archives";
  ASSERT_EQ(runProcess({kFixtures + "blacklist/make-archives.sh", made, "hostile"}).exitCode, 0);
  dc.putFile("dc/wblist/wblist.zip", readFile(made + "/hostile/no-wuaversion.zip"));
  writeFile(program("WUAVersion.txt"), "7.6.7600.256\r\n");

  run();

  EXPECT_FALSE(fileExists(program("WUAVersion.txt")));
  for (const char* name :
       {"PatchBlackList.txt", "PatchblacklistDr.txt", "ConBlacklist.xml", "PatchHexcode.txt"}) {
    EXPECT_EQ(readFile(program(name)), archived(name)) << name;
  }
}

TEST_F(BlacklistStep, MisbehavingServersNeverHangNorLeavePartialFiles) {
  struct Row {
    const char* name;
    const char* faults;  // for the gateway's file and the data center's archive alike
    bool delivered;
  };
  const Row rows[] = {
      {"slow but complete", "delay=1500", true},
      {"stalls mid-file, then completes", "stall=1500", true},
      {"not found", "status=404", false},
      {"server error", "status=500", false},
      {"drops the connection", "drop", false},
      {"cuts the file short", "cut=40", false},
  };
  const std::string newList = archived("PatchBlackList.txt");
  dc.putFile("gw/PatchBlacklist.txt", newList);
  dc.putFile("gw/ConBlacklist.xml", archived("ConBlacklist.xml"));
  dc.putFile("dc/wblist/wblist.zip", readFile(kFixtures + "blacklist/wblist.zip"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(program("PatchBlacklist.txt"), "previous list\r\n");
    writeFile(program("ConBlacklist.xml"), "<previous/>");
    writeFile(program("wblist.zip"), "previous archive");
    const std::set<std::string> before = entries(m.programFolderHost());
    dc.setFaults(std::string("/gw/PatchBlacklist.txt ") + row.faults + "\n/gw/ConBlacklist.xml " +
                 row.faults + "\n/dc/wblist/wblist.zip " + row.faults + "\n");

    const Records records = run();

    EXPECT_EQ(entries(m.programFolderHost()), before) << "no partial or temporary file";
    if (row.delivered) {
      EXPECT_EQ(readFile(program("PatchBlacklist.txt")), newList);
      EXPECT_EQ(readFile(program("ConBlacklist.xml")), archived("ConBlacklist.xml"));
    } else {
      EXPECT_EQ(readFile(program("PatchBlacklist.txt")), "previous list\r\n");
      EXPECT_EQ(readFile(program("ConBlacklist.xml")), "<previous/>");
      EXPECT_EQ(readFile(program("wblist.zip")), "previous archive");
      EXPECT_TRUE(endedAtTheBlacklistStep(records));
    }
  }
}

TEST_F(BlacklistStep, AGatewayThatRefusesConnectionsFallsBackToTheDataCenter) {
  setGateway("http://127.0.0.1:1/gw/");
  dc.putFile("dc/wblist/wblist.zip", readFile(kFixtures + "blacklist/wblist.zip"));

  const Records records = run();

  EXPECT_EQ(count(records, "Download Failed 3 times , Aborting download now"), 1U);
  EXPECT_EQ(count(records, "Downloaded Successfully from the DataCenter"), 1U);
  EXPECT_EQ(readFile(program("ConBlacklist.xml")), archived("ConBlacklist.xml"));
}

TEST_F(BlacklistStep, HostileArchivesAreRefusedAndEndTheRun) {
  setGateway("/");
  const std::string made = m.root() + "/archives";
  ASSERT_EQ(runProcess({kFixtures + "blacklist/make-archives.sh", made, "hostile"}).exitCode, 0);
  const std::string parent = m.installationHost() + "/BaseComponents";
  struct Row {
    const char* archive;
    std::string escapee;  // where a careless unzip would have written
  };
  const Row rows[] = {
      {"traversal.zip", parent + "/escaped-traversal.txt"},
      {"absolute.zip", made + "/outside/absolute.txt"},
      {"symlink.zip", parent + "/escaped-symlink.txt"},
      {"truncated.zip", ""},
      {"bomb.zip", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive);
    writeFile(program("PatchBlackList.txt"), "previous list\r\n");
    std::set<std::string> expected = entries(m.programFolderHost());
    expected.erase("PatchBlackList.txt");  // an older archive's files go before unpacking
    expected.insert("wblist.zip");
    dc.putFile("dc/wblist/wblist.zip", readFile(made + "/hostile/" + row.archive));

    const Records records = run();

    EXPECT_TRUE(endedAtTheBlacklistStep(records));
    EXPECT_EQ(entries(m.programFolderHost()), expected) << "nothing of the archive written";
    if (!row.escapee.empty()) EXPECT_FALSE(fs::exists(fs::symlink_status(row.escapee)));
    fs::remove(program("wblist.zip"));
  }
}

}  // namespace
}  // namespace zv::e2e
