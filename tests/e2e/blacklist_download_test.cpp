// The blacklist step of a deployment run through the real binary: the gateway, the data-center
// fallback, and servers and archives that misbehave. An admitted run deletes the cached
// blacklist files when it ends, so what a run unpacked is checked in blacklist_files_test.cpp.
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

// The fixtures hold the policy and the demo blacklist archive the tests serve.
const std::string kFixtures = std::string(ZOVODAV_SOURCE_DIR) + "/tests/fixtures/";
// Monday 2 March 2026 inside the policy's 22:00 to 02:00 window, the policy read today.
constexpr char kInWindow[] = "2026-03-02 23:30:00";
// Dt is the run's date and FTIME/ToTime match the policy's window; with DepCounter 0 below
// SchDepCounter 3, the gate admits the run.
constexpr char kSchTime[] =
    "[SchTime]\r\nDt=2026-3-2\r\nFTIME=22:00\r\nToTime=02:00\r\nSchDepCounter=3\r\n"
    "DepCounter=0\r\nInstallTillCurrent=0\r\nPatchStatus=NOT CURRENT\r\n";
// These are the procedures whose records belong to the blacklist step; endedAtTheBlacklistStep
// looks for the last of them.
const std::set<std::string> kStepProcedures = {"Download_BlackList", "DCDownload",
                                               "Download_BlackList_FromDC", "DownloadFile",
                                               "fncDownloadFile"};

// The program folder's names; a run's working folders count as there from the start.
std::set<std::string> entries(const std::string& folder) {
  // Components and ScanFld are counted from the start, so a run that creates them does not fail
  // the no-new-file check.
  std::set<std::string> names = {"Components", "ScanFld"};
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A machine inside its deployment window, its gateway and download site on datacenter-sim.
class BlacklistStep : public ::testing::Test {
 protected:
  // m is declared before dc and so is built first, which is what makes m.root() usable here.
  BlacklistStep() : dc(m.root() + "/site") {
    writeFile(program("MSUpd.xml"),
              readFile(kFixtures + "schedule/policy-weekly-past-midnight.xml"));
    writeFile(program("SchPatch.ini"), kSchTime);
    setGateway(dc.url("/gw/"));
    dc.putFile("dc/wblist/wblist.zip", readFile(kFixtures + "blacklist/wblist.zip"));
  }

  std::string program(const std::string& name) const { return m.programFolderHost() + "/" + name; }

  void setGateway(const std::string& base) {
    // DownLoadSite points the data center at /dc; WBListDownload is the gateway base that each
    // test swaps.
    writeFile(m.installationHost() + "/VORNMobile.ini",
              "[ProxySettings]\r\nProxyIP=\r\n[VornUpdates]\r\nDownLoadSite=" + dc.url("/dc") +
                  "\r\n[Download]\r\nWBListDownload=" + base + "\r\n");
  }

  // The records of one run (the log file collects every run of the day).
  Records run() {
    m.run({"AUTODEPLOY"}, kInWindow);
    const Records all = m.records(kDeployLog);
    // The last InitializeEXE banner of 53 asterisks marks the start of the newest run; when there
    // is none, all records are taken.
    auto start = std::find_if(all.rbegin(), all.rend(), [](const auto& r) {
      return r.at(1) == "InitializeEXE" && r.at(3) == std::string(53, '*');
    });
    // std::prev(start.base()) turns the reverse iterator into a forward one on the banner record
    // itself.
    return Records(start == all.rend() ? all.begin() : std::prev(start.base()), all.end());
  }

  // Pass the request count taken before a run to get only the paths that run asked for.
  std::vector<std::string> requestedSince(size_t first) const {
    std::vector<std::string> paths;
    const std::vector<RequestRecord> all = dc.requests();
    for (size_t i = first; i < all.size(); ++i) paths.push_back(all[i].at("path"));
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
  // Everything after the step's last record must come from CloseAll or
  // subRegisterAutoUpdateRegistry, and the final message must be "Application stopped."
  auto last = std::find_if(records.rbegin(), records.rend(),
                           [](const auto& r) { return kStepProcedures.count(r.at(1)) != 0; });
  if (last == records.rend()) return false;
  for (auto r = records.rbegin(); r != last; ++r) {
    if (r->at(1) != "CloseAll" && r->at(1) != "subRegisterAutoUpdateRegistry") return false;
  }
  return records.back().at(3) == "Application stopped.";
}

TEST_F(BlacklistStep, WithoutAGatewayTheArchiveComesFromTheDataCenter) {
  // An empty, a bare "/" and an all-blank gateway all count as no gateway.
  for (const char* gateway : {"", "/", "   "}) {
    SCOPED_TRACE(std::string("gateway \"") + gateway + "\"");
    setGateway(gateway);
    const size_t sent = dc.requests().size();

    const Records records = run();

    EXPECT_EQ(count(records, "Gateway is not configured"), 1U);
    EXPECT_EQ(count(records, "Downloaded Successfully from the DataCenter"), 1U);
    EXPECT_EQ(requestedSince(sent), std::vector<std::string>{"/dc/wblist/wblist.zip"});
    EXPECT_EQ(records.back().at(3), "Application stopped.");
  }
}

// The gateway has PatchBlacklist.txt but no ConBlacklist.xml: one successful attempt plus three
// failed ones makes 4 "Attempt" records. The missing file does not send the run to the data
// center.
TEST_F(BlacklistStep, GatewayWithoutTheConditionalListStillDelivers) {
  dc.putFile("gw/PatchBlacklist.txt", "Microsoft Windows 10 Pro,Service Pack 0,KB5034441\r\n");

  const Records records = run();

  EXPECT_EQ(count(records, "Attempt"), 4U);
  EXPECT_EQ(count(records, "Download Complete..File copied to"), 1U);
  EXPECT_EQ(count(records, "Download Failed 3 times , Aborting download now"), 1U);
  EXPECT_EQ(count(records, "Gateway is not configured"), 0U);
  const std::vector<std::string> expected = {"/gw/PatchBlacklist.txt", "/gw/ConBlacklist.xml",
                                             "/gw/ConBlacklist.xml", "/gw/ConBlacklist.xml"};
  EXPECT_EQ(requestedSince(0), expected) << "no fall-back to the data center";
}

TEST_F(BlacklistStep, DataCenterFallbackSucceedsOnItsThirdAttempt) {
  setGateway("/");
  // The first request is followed by three logged retries, which makes four requests in all; the
  // third retry is the one that succeeds.
  dc.setFaults("/dc/wblist/wblist.zip 3*status=500 ok\n");

  const Records records = run();

  EXPECT_EQ(count(records, "Could Not Be Downloaded from the DataCenter "), 1U);
  EXPECT_EQ(count(records, "Attempt: "), 3U);
  EXPECT_EQ(count(records, "Downloaded Successfully from the DataCenter"), 1U);
  EXPECT_EQ(requestedSince(0), std::vector<std::string>(4, "/dc/wblist/wblist.zip"));
}

TEST_F(BlacklistStep, MisbehavingServersNeverHangNorLeavePartialFiles) {
  struct Row {
    const char* name;
    std::string gateway;
    const char* faults;  // for every file of the gateway and the data center alike
    bool delivered;
  };
  // The "refuses connections" row points at port 1 on localhost; its status fault then reaches
  // only the data center.
  const Row rows[] = {
      {"slow but complete", dc.url("/gw/"), "delay=1500", true},
      {"stalls mid-file, then completes", dc.url("/gw/"), "stall=1500", true},
      {"refuses connections", "http://127.0.0.1:1/gw/", "status=404", false},
      {"not found", dc.url("/gw/"), "status=404", false},
      {"server error", dc.url("/gw/"), "status=500", false},
      {"drops the connection", dc.url("/gw/"), "drop", false},
      {"cuts the file short", dc.url("/gw/"), "cut=40", false},
  };
  dc.putFile("gw/PatchBlacklist.txt", readFile(kFixtures + "blacklist/wblist/PatchBlackList.txt"));
  dc.putFile("gw/ConBlacklist.xml", readFile(kFixtures + "blacklist/wblist/ConBlacklist.xml"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setGateway(row.gateway);
    const std::set<std::string> before = entries(m.programFolderHost());
    // The "*" pattern applies the fault to every path on both sites.
    dc.setFaults(std::string("* ") + row.faults + "\n");

    const Records records = run();

    const std::set<std::string> after = entries(m.programFolderHost());
    // std::includes needs sorted ranges, which sets are; it holds when nothing new appeared in the
    // folder.
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
        << "no partial or temporary file";
    if (row.delivered) {
      EXPECT_EQ(count(records, "Download Complete..File copied to"), 2U);
    } else {
      EXPECT_EQ(count(records, "Could Not Be Downloaded from the DataCenter "), 2U);
      EXPECT_TRUE(endedAtTheBlacklistStep(records));
    }
  }
}

TEST_F(BlacklistStep, HostileArchivesAreRefusedAndEndTheRun) {
  setGateway("/");
  const std::string made = m.root() + "/archives";
  // The script writes the hostile archives; hostileArchives lists each one with the path it would
  // escape to, if any.
  ASSERT_EQ(runProcess({kFixtures + "blacklist/make-archives.sh", made, "hostile"}).exitCode, 0);
  const std::string parent = m.installationHost() + "/BaseComponents";
  for (const HostileArchive& row : hostileArchives(made, parent)) {
    SCOPED_TRACE(row.archive);
    const std::set<std::string> before = entries(m.programFolderHost());
    dc.putFile("dc/wblist/wblist.zip", readFile(made + "/hostile/" + row.archive));

    const Records records = run();

    // The download itself succeeds; the archive is refused when it is unpacked.
    EXPECT_EQ(count(records, "Downloaded Successfully from the DataCenter"), 1U);
    EXPECT_TRUE(endedAtTheBlacklistStep(records));
    const std::set<std::string> after = entries(m.programFolderHost());
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
        << "nothing of the archive written";
    if (!row.escapee.empty()) {
      // symlink_status counts a dangling link as existing too.
      EXPECT_FALSE(fs::exists(fs::symlink_status(row.escapee)));
    }
  }
}

}  // namespace
}  // namespace zv::e2e
