/*
 * Tests blacklist downloads from the gateway and from the data center, and the unpacking of the
 * downloaded archive. Each runs against a TempMachine whose components are a FakeComponents, and
 * most compare the whole list of log records. The fixture points BlacklistBaseUrl at a fixed site.
 * setGateway writes the gateway address as WBListDownload in the Download section of
 * VORNMobile.INI under the installation path. The fake's jobResults, urlResults and unzip hooks
 * choose the outcome of each attempt, and its call lists show what was attempted.
 */
#include "blacklist/blacklist_download.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "blacklist/blacklist_archive.h"
#include "support/fake_components.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::FakeComponents;
using test::TempMachine;
using Record = std::vector<std::string>;

// The data-center base URL; the DC records carry it as their first value.
constexpr char kSite[] = "http://dc/download/wblist";

// Builds a record as logRecords returns it, with the date-time dropped: module, procedure, level,
// message and three values, missing values empty.
Record rec(const std::string& module, const std::string& procedure, const std::string& level,
           const std::string& message, const std::string& v1 = "", const std::string& v2 = "",
           const std::string& v3 = "") {
  return {module, procedure, level, message, v1, v2, v3};
}
Record gw(const std::string& level, const std::string& message, const std::string& v1 = "") {
  return rec("ModMain", "Download_BlackList", level, message, v1);
}
// The error record each failed download-job attempt is expected to leave, with the job's 404
// status.
Record jobFailed(const std::string& address) {
  return rec("ModComman", "fncDownloadFile", "ERROR", "Downloading file from " + address, "404",
             "Not Found", "qDwnJob");
}

class Blacklists : public ::testing::Test {
 protected:
  // m is declared first, so it already exists when run is bound to its Run in the initializer
  // list.
  Blacklists() : run(m.run()) {
    m.useComponents(fake);
    run.settings.BlacklistBaseUrl = kSite;
    folder = m.programFolder();
  }

  // A nullopt value stands for an absent key, as the "key missing" row below relies on.
  void setGateway(const std::optional<std::string>& value) {
    m.os().profiles().writeString(std::string("Download"), std::string("WBListDownload"), value,
                                  run.settings.InstallationPath + "VORNMobile.INI");
  }

  TempMachine m;
  FakeComponents fake;
  zv::Run& run;
  std::string folder;
};

// Only the first job is given a result, so later jobs fail. That gives 1 call for the list plus 3
// failed attempts at ConBlacklist.xml, 4 calls in all. The run still reports success because the
// list itself arrived.
TEST_F(Blacklists, GatewayWithoutTheConditionalListStillDelivers) {
  setGateway("http://gw:81/wblist");
  fake.jobResults = {true};

  EXPECT_TRUE(Download_BlackList(run, "PatchBlacklist.txt"));

  const std::string list = "http://gw:81/wblist/PatchBlacklist.txt";
  const std::string con = "http://gw:81/wblist/ConBlacklist.xml";
  const std::vector<Record> expected = {
      gw("INFO", "Downloading From GateWay."),
      gw("INFO", "URL", list),
      gw("INFO", "File name", "PatchBlacklist.txt"),
      gw("INFO", "Attempt", "1"),
      gw("INFO", "Download Complete..File copied to", folder + "\\PatchBlacklist.txt"),
      gw("INFO", "URL", con),
      gw("INFO", "File name", "ConBlacklist.xml"),
      gw("INFO", "Attempt", "1"),
      jobFailed(con),
      gw("INFO", "Attempt", "2"),
      jobFailed(con),
      gw("INFO", "Attempt", "3"),
      jobFailed(con),
      gw("ERROR", "Download Failed 3 times , Aborting download now"),
  };
  EXPECT_EQ(m.logRecords(), expected);
  ASSERT_EQ(fake.jobCalls.size(), 4U);
  // Index 3 is the last of the three conditional-list attempts, which targets the program folder.
  EXPECT_EQ(fake.jobCalls[3].destination, folder + "\\ConBlacklist.xml");
}

// With every job succeeding, only the exact name PatchBlacklist.txt adds a second download for the
// conditional list. The lowercase spelling does not, so the name test is case-sensitive. The
// trailing slash of the gateway is not doubled in the address.
TEST_F(Blacklists, OnlyTheBlacklistItselfBringsTheConditionalList) {
  setGateway("http://gw/wblist/");
  fake.jobDefault = true;
  struct Row {
    const char* name;
    size_t downloads;
  };
  const Row rows[] = {
      {"PatchBlacklist.txt", 2}, {"PatchHexcode.txt", 1}, {"patchblacklist.txt", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.jobCalls.clear();
    EXPECT_TRUE(Download_BlackList(run, row.name));
    ASSERT_EQ(fake.jobCalls.size(), row.downloads);
    EXPECT_EQ(fake.jobCalls[0].address, std::string("http://gw/wblist/") + row.name);
  }
}

// With no job results given, every attempt fails. After 3 the download gives up and reports
// failure.
TEST_F(Blacklists, GatewayThatFailsThreeTimesIsNoSource) {
  setGateway("http://gw/wblist/");

  EXPECT_FALSE(Download_BlackList(run, "PatchBlacklist.txt"));
  EXPECT_EQ(fake.jobCalls.size(), 3U);
  EXPECT_EQ(m.logRecords().back(), gw("ERROR", "Download Failed 3 times , Aborting download now"));
}

// Each row uses its own machine and component set, so records and calls from earlier rows cannot
// leak in. A missing key, a lone "/" and blanks all count as no gateway, and no job is started.
TEST_F(Blacklists, NoGatewayConfigured) {
  struct Row {
    const char* name;
    std::optional<std::string> value;
  };
  const Row rows[] = {{"key missing", std::nullopt}, {"only a slash", "/"}, {"blank", "  "}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine fresh;
    FakeComponents none;
    fresh.useComponents(none);
    zv::Run& r = fresh.run();
    fresh.os().profiles().writeString(std::string("Download"), std::string("WBListDownload"),
                                      row.value, r.settings.InstallationPath + "VORNMobile.INI");

    EXPECT_FALSE(Download_BlackList(r, "PatchBlacklist.txt"));
    const std::vector<Record> expected = {gw("INFO", "Downloading From GateWay."),
                                          gw("INFO", "Gateway is not configured")};
    EXPECT_EQ(fresh.logRecords(), expected);
    EXPECT_TRUE(none.jobCalls.empty());
  }
}

// Data-center records carry the base URL and the archive name as their two values.
Record dc(const std::string& level, const std::string& message) {
  return rec("ModBlackListDownload", "DCDownload", level, message, kSite, "wblist.zip");
}

// A URL result of 0 counts as success, so the first route suffices and no job fallback runs.
TEST_F(Blacklists, DataCenterUrlDownloadFirst) {
  fake.urlResults = {0};

  EXPECT_TRUE(DCDownload(run));

  ASSERT_EQ(fake.urlCalls.size(), 1U);
  EXPECT_EQ(fake.urlCalls[0].address, std::string(kSite) + "/wblist.zip");
  EXPECT_EQ(fake.urlCalls[0].destination, folder + "\\wblist.zip");
  EXPECT_EQ(m.logRecords(),
            std::vector<Record>{dc("INFO", "Downloaded Successfully from the DataCenter")});
}

// The URL download fails by default, so the run falls back to jobs. Two failures and a third
// success give the record sequence below, ending in the DCDownload success record.
TEST_F(Blacklists, DataCenterFallbackSucceedsOnItsThirdAttempt) {
  fake.jobResults = {false, false, true};

  EXPECT_TRUE(DCDownload(run));

  const std::string address = std::string(kSite) + "/wblist.zip";
  const auto fromDC = [](const std::string& level, const std::string& message,
                         const std::string& v1 = "", const std::string& v2 = "") {
    return rec("ModBlackListDownload", "Download_BlackList_FromDC", level, message, v1, v2);
  };
  const std::vector<Record> expected = {
      dc("ERROR", "Could Not Be Downloaded from the DataCenter "),
      dc("INFO", "Attempt 2nd Downloading again"),
      fromDC("INFO", "Downloading Black List From DC", kSite, "wblist.zip"),
      fromDC("INFO", "URL", address),
      fromDC("INFO", "File name", "wblist.zip"),
      fromDC("INFO", "Attempt: ", "1"),
      jobFailed(address),
      fromDC("INFO", "Attempt: ", "2"),
      jobFailed(address),
      fromDC("INFO", "Attempt: ", "3"),
      fromDC("INFO", "Download Complete..File copied to", folder + "\\wblist.zip"),
      dc("INFO", "Downloaded Successfully from the DataCenter"),
  };
  EXPECT_EQ(m.logRecords(), expected);
}

// One URL try plus three job attempts are made. The fallback's abort record comes just before
// DCDownload's own error.
TEST_F(Blacklists, DataCenterThatNeverAnswers) {
  EXPECT_FALSE(DCDownload(run));
  EXPECT_EQ(fake.urlCalls.size(), 1U);
  EXPECT_EQ(fake.jobCalls.size(), 3U);
  const std::vector<Record> records = m.logRecords();
  EXPECT_EQ(records[records.size() - 2],
            rec("ModBlackListDownload", "Download_BlackList_FromDC", "ERROR",
                "Download Failed 3 times , Aborting download now"));
  EXPECT_EQ(records.back(), dc("ERROR", "Could Not Be Downloaded from the DataCenter "));
}

// The record carries the component's error 7 with its text, then the platform's last error 8.
TEST_F(Blacklists, DownloadFileLogsAnUnexpectedError) {
  fake.urlError = 7;
  m.os().setLastError(8);

  EXPECT_FALSE(DownloadFile(run, "http://dc/wblist.zip", folder + "\\wblist.zip"));
  EXPECT_EQ(m.logRecords(), std::vector<Record>{rec("ModDownload", "DownloadFile", "ERROR",
                                                    "DownloadFile.", "7", "Out of memory", "8")});
}

// The five files the archive is expected to hold, spelled as ExtractBlacklistArchive looks for
// them.
const char* const kArchiveFiles[] = {"PatchBlackList.txt", "PatchblacklistDr.txt", "WUAVersion.txt",
                                     "PatchHexcode.txt", "ConBlacklist.xml"};

// A single left-over file makes all five go before unpacking. The unzip hook notes which of the
// five still exist at that moment. SchPatch.ini is not among them and must survive. The 5 returned
// is the unpacked count.
TEST_F(Blacklists, ALeftOverFileRemovesAllFiveBeforeUnpacking) {
  m.writeFile(folder + "\\WUAVersion.txt", "7.6.7600.256");
  m.writeFile(folder + "\\SchPatch.ini", "[SchTime]\r\n");
  std::vector<std::string> presentAtUnzip;
  fake.unzip = [&](const std::string&) {
    for (const char* name : kArchiveFiles) {
      if (m.exists(folder + "\\" + name)) presentAtUnzip.push_back(name);
    }
    return 5L;
  };

  EXPECT_TRUE(ExtractBlacklistArchive(run, "wblist.zip", folder));

  EXPECT_TRUE(presentAtUnzip.empty());
  EXPECT_TRUE(m.exists(folder + "\\SchPatch.ini"));
  const std::vector<std::string> calls = {"OpenZip " + folder + "\\wblist.zip", "Unzip " + folder,
                                          "CloseZip"};
  EXPECT_EQ(fake.zipCalls, calls);
  EXPECT_TRUE(m.logRecords().empty());
}

// Three ways to fail: component creation error 429 (no close), an open that fails (no close), and
// an unzip result of -1 (closed afterwards). None leaves a log record.
TEST_F(Blacklists, AnArchiveThatCannotBeUnpackedFailsWithoutARecord) {
  struct Row {
    const char* name;
    int createError;
    bool opens;
    long unzipped;
    bool closed;
  };
  const Row rows[] = {
      {"no zip component", 429, true, 5, false},
      {"not a zip archive", 0, false, 5, false},
      {"an archive the component refuses", 0, true, -1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.zipCalls.clear();
    fake.zipCreateError = row.createError;
    fake.openResult = row.opens;
    fake.unzip = [&](const std::string&) { return row.unzipped; };

    EXPECT_FALSE(ExtractBlacklistArchive(run, "wblist.zip", folder));
    // Closed means CloseZip was the last call made on the zip component.
    EXPECT_EQ(!fake.zipCalls.empty() && fake.zipCalls.back() == "CloseZip", row.closed);
  }
  EXPECT_TRUE(m.logRecords().empty());
}

}  // namespace
}  // namespace zv
