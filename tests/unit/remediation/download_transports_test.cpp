/*
 * Exercises the download routines against FakeComponents. DownloadURL_File drives an asynchronous
 * downloader and polls it. The gateway and internet routines retry it, then fall back to a job
 * download through fncDownloadFile. The fixture binds the fake into a TempMachine, sets a proxy
 * and writes the gateway base into VORNMobile.INI under Download/PMDownload. Tests set the fake's
 * queued outcomes and errors beforehand. Afterwards they read the starts, calls, polls and job
 * calls it counted, and compare the log records exactly.
 */
#include "remediation/download_transports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_components.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::FakeComponents;
using test::TempMachine;
using Record = std::vector<std::string>;

// Log records from these routines carry module "ModComman". v1 to v3 fill the three value fields.
Record rec(const std::string& procedure, const std::string& level, const std::string& message,
           const std::string& v1 = "", const std::string& v2 = "", const std::string& v3 = "") {
  return {"ModComman", procedure, level, message, v1, v2, v3};
}

class Transports : public ::testing::Test {
 protected:
  // run binds to m.run(), which works because m is declared before run. useComponents runs in the
  // body, after fake exists.
  Transports() : run(m.run()) {
    m.useComponents(fake);
    run.settings.ProxyIP = "10.0.0.8";
    run.settings.ProxyPort = "3128";
    install = run.settings.InstallationPath;
  }

  // nullopt is used for the "no gateway key" row.
  void setGateway(const std::optional<std::string>& value) {
    m.os().profiles().writeString(std::string("Download"), std::string("PMDownload"), value,
                                  install + "VORNMobile.INI");
  }

  // Folder where most downloads are expected to land, as a full path under the installation.
  std::string components(const std::string& name) {
    return install + "BaseComponents\\PatchManagement\\Components\\" + name;
  }

  TempMachine m;
  FakeComponents fake;
  zv::Run& run;
  std::string install;
};

// The outcome {4, "0", "183"} ends after four polls. That gives four async calls and four status
// polls with number 1000.0 on one started download, and 4 x 5000 = 20000 ms of sleep. The proxy
// set in the fixture reaches the downloader.
TEST_F(Transports, DownloadURLFilePollsEveryFiveSecondsUntilTheDownloaderReportsAnEnd) {
  fake.asyncOutcomes = {{4, "0", "183"}};

  EXPECT_EQ(DownloadURL_File(run, "http://gw/pm/Tool.exe", "C:\\T\\Tool.exe"), "Success");

  // One download, asked after again on every poll and never restarted.
  EXPECT_EQ(fake.asyncStarts, 1);
  EXPECT_EQ(fake.asyncCalls.size(), 4U);
  EXPECT_EQ(fake.statusPolls, 4);
  EXPECT_EQ(fake.statusNumbers, std::vector<double>(4, 1000.0));
  EXPECT_EQ(m.clock().sleptMs(), 4 * 5000);
  EXPECT_EQ(fake.asyncProxy.ip, "10.0.0.8");
  EXPECT_EQ(fake.asyncProxy.port, "3128");
  EXPECT_EQ(m.logRecords(),
            std::vector<Record>{rec("DownloadURL_File", "INFO", "Download Complete..File copied",
                                    "C:\\T\\Tool.exe")});
}

// Success needs both a non-negative A and B equal to "183". "-1" with "183" fails, and so does "0"
// with "404".
TEST_F(Transports, DownloadURLFileSucceedsOnlyOnANonNegativeAAndB183) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    const char* result;
  };
  const Row rows[] = {
      {"stored", "0", "183", "Success"},
      {"stored with a positive A", "12", "183", "Success"},
      {"B 183 but A -1", "-1", "183", "Failed"},
      {"an HTTP failure", "0", "404", "Failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.asyncOutcomes = {{1, row.a, row.b}};
    EXPECT_EQ(DownloadURL_File(run, "http://x/f.exe", "C:\\f.exe"), row.result);
  }
}

// A caught error returns "" and logs one record under module "ModDownloadSP". Its first value is
// the error number and its third is the last OS error, set to 2 beforehand. A non-numeric status
// gives number 13, and a library error of 53 is logged as 53.
TEST_F(Transports, DownloadURLFileReportsACaughtErrorWithAnEmptyResult) {
  struct Row {
    const char* name;
    int libraryError;
    const char* a;
    int number;
  };
  const Row rows[] = {
      {"the library is missing", 53, "0", 53},
      {"a status that is no number", 0, "busy", 13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh machine and fake per row keeps the log at one record and the library error from
    // spreading to the other row.
    TempMachine fresh;
    FakeComponents library;
    library.asyncError = row.libraryError;
    library.asyncOutcomes = {{1, row.a, "183"}};
    fresh.useComponents(library);
    zv::Run& r = fresh.run();
    fresh.os().setLastError(2);

    EXPECT_EQ(DownloadURL_File(r, "http://x/f.exe", "C:\\f.exe"), "");
    ASSERT_EQ(fresh.logRecords().size(), 1U);
    const Record record = fresh.logRecords()[0];
    EXPECT_EQ(record[0], "ModDownloadSP");
    EXPECT_EQ(record[3], "At DownloadURL_File.");
    EXPECT_EQ(record[4], std::to_string(row.number));
    EXPECT_EQ(record[6], "2");
  }
}

TEST_F(Transports, GatewayTriesTheDownloaderTwiceThenTheJobDownload) {
  setGateway("http://gw:81/pm");
  fake.jobResults = {true};

  EXPECT_TRUE(DloadPthOnGateWay(run, "/HexGeneric.exe"));

  const std::string address = "http://gw:81/pm/HexGeneric.exe";
  const std::string destination = components("HexGeneric.exe");
  const char* p = "DloadPthOnGateWay";
  const std::vector<Record> expected = {
      rec(p, "INFO", "Downloading Patch From GateWay."),
      rec(p, "INFO", "URL", address),
      rec(p, "INFO", "File name", "HexGeneric.exe"),
      rec(p, "INFO", "Attempt", "1"),
      rec(p, "INFO", "Trying to Download through DownloadURL_FIle", address),
      rec(p, "ERROR", "Download Failed through DownloadURL_FIle", address, "Failed"),
      rec(p, "INFO", "Trying to Download Again", address, "Failed"),
      rec(p, "INFO", "Attempt", "2"),
      rec(p, "INFO", "Trying to Download through DownloadURL_FIle", address),
      rec(p, "ERROR", "Download Failed through DownloadURL_FIle", address, "Failed"),
      rec(p, "INFO", "Trying to Download Again", address, "Failed"),
      rec(p, "INFO", "Attempt", "Last"),
      rec(p, "INFO", "Download Complete..File copied", destination),
  };
  EXPECT_EQ(m.logRecords(), expected);
  EXPECT_EQ(fake.asyncStarts, 2);
  ASSERT_EQ(fake.jobCalls.size(), 1U);
  EXPECT_EQ(fake.jobCalls[0].address, address);
  EXPECT_EQ(fake.jobCalls[0].destination, destination);
  EXPECT_EQ(fake.proxy.ip, "10.0.0.8");
}

TEST_F(Transports, GatewayStopsAtTheFirstDownloaderSuccess) {
  setGateway("http://gw/pm/");
  fake.asyncOutcomes = {{2, "0", "183"}};

  EXPECT_TRUE(DloadPthOnGateWay(run, "/sub/Tool.exe"));

  // Only the part after the last "/" is fetched, from the base used unchanged.
  ASSERT_EQ(fake.asyncCalls.size(), 2U);
  EXPECT_EQ(fake.asyncCalls[0].address, "http://gw/pm/Tool.exe");
  EXPECT_EQ(fake.asyncCalls[0].destination, components("Tool.exe"));
  EXPECT_TRUE(fake.jobCalls.empty());
  EXPECT_EQ(m.logRecords().back(), rec("DloadPthOnGateWay", "INFO",
                                       "Download Complete..File copied", components("Tool.exe")));
}

// e1 and e2 are the fake job's error number and description. fncDownloadFile logs them with
// "qDwnJob", and then the abort message follows.
TEST_F(Transports, GatewayThatFailsEveryAttemptAborts) {
  setGateway("http://gw/pm/");
  fake.e1 = "-2147012889";
  fake.e2 = "The server name could not be resolved";

  EXPECT_FALSE(DloadPthOnGateWay(run, "/0x80070005.exe"));

  const std::vector<Record> records = m.logRecords();
  const std::vector<Record> tail(records.end() - 3, records.end());
  const std::vector<Record> expected = {
      rec("DloadPthOnGateWay", "INFO", "Attempt", "Last"),
      rec("fncDownloadFile", "ERROR", "Downloading file from http://gw/pm/0x80070005.exe",
          "-2147012889", "The server name could not be resolved", "qDwnJob"),
      rec("DloadPthOnGateWay", "ERROR", "Download Failed 3 times , Aborting download now."),
  };
  EXPECT_EQ(tail, expected);
}

// All rows share one fixture. The size bound allows at most two new records per refusal, and the
// checks after the loop prove nothing was fetched in any row.
TEST_F(Transports, GatewayRefusesWhatItCannotFetch) {
  struct Row {
    const char* name;
    std::optional<std::string> gateway;
    const char* argument;
    Record last;
  };
  const char* p = "DloadPthOnGateWay";
  const Row rows[] = {
      {"no gateway key", std::nullopt, "/Tool.exe",
       rec(p, "INFO", "Gateway not configured for Patch Download")},
      {"a blank gateway", "   ", "/Tool.exe",
       rec(p, "INFO", "Gateway not configured for Patch Download")},
      {"a name without a slash", "http://gw/", "Tool.exe",
       rec(p, "INFO", "Invalid URL.", "Tool.exe")},
      {"a name that climbs out of the folder", "http://gw/", "/..\\..\\Tool.exe",
       rec(p, "INFO", "Invalid URL.", "/..\\..\\Tool.exe")},
      {"a name that is only a slash", "http://gw/", "/", rec(p, "INFO", "Invalid URL.", "/")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setGateway(row.gateway);
    const size_t before = m.logRecords().size();
    EXPECT_FALSE(DloadPthOnGateWay(run, row.argument));
    EXPECT_EQ(m.logRecords().back(), row.last);
    EXPECT_LE(m.logRecords().size(), before + 2);
  }
  EXPECT_TRUE(fake.asyncCalls.empty());
  EXPECT_TRUE(fake.jobCalls.empty());
}

// QDowFile.dll and QGnMD5.dll from the internet go to the PatchManagement folder, and the match is
// case-sensitive: "qdowfile.dll" goes to Components. From the gateway, only QDowFile.dll goes
// there.
TEST_F(Transports, DestinationFolderDependsOnTheNameAndTheSource) {
  setGateway("http://gw/");
  fake.asyncDefault = {1, "0", "183"};
  const std::string pm = install + "BaseComponents\\PatchManagement\\";
  struct Row {
    bool gateway;
    const char* name;
    std::string destination;
  };
  const Row rows[] = {
      {false, "QDowFile.dll", pm + "QDowFile.dll"},
      {false, "QGnMD5.dll", pm + "QGnMD5.dll"},
      {false, "qdowfile.dll", components("qdowfile.dll")},
      {false, "KB836941.exe", components("KB836941.exe")},
      {true, "QDowFile.dll", pm + "QDowFile.dll"},
      {true, "QGnMD5.dll", components("QGnMD5.dll")},
      {true, "KB836941.exe", components("KB836941.exe")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.gateway ? "gateway " : "internet ") + row.name);
    fake.asyncCalls.clear();
    EXPECT_TRUE(row.gateway
                    ? DloadPthOnGateWay(run, std::string("/") + row.name)
                    : DLoadPchFromMicrosoft(run, std::string("http://site/EXE/") + row.name));
    ASSERT_EQ(fake.asyncCalls.size(), 1U);
    EXPECT_EQ(fake.asyncCalls[0].destination, row.destination);
  }
}

// The internet path makes one downloader attempt, numbered "0", before the "Last" job attempt. The
// fake job's default failure is logged as "404"/"Not Found", and the abort text still says 3
// times. A URL with no slash is refused at ERROR level, while the gateway logs INFO.
TEST_F(Transports, InternetTriesTheDownloaderOnceThenTheJobDownload) {
  const std::string address = "http://site/wblist/EXE/KB896226.exe";
  const std::string destination = components("KB896226.exe");
  const char* p = "DLoadPchFromMicrosoft";

  EXPECT_FALSE(DLoadPchFromMicrosoft(run, address));

  const std::vector<Record> expected = {
      rec(p, "INFO", "Downloading Patch From Microsoft."),
      rec(p, "INFO", "URL", address),
      rec(p, "INFO", "File name", "KB896226.exe"),
      rec(p, "INFO", "Attempt", "0"),
      rec(p, "INFO", "Trying to Download through DownloadURL_FIle", address),
      rec(p, "ERROR", "Download Failed through DownloadURL_FIle", address, "Failed"),
      rec(p, "INFO", "Trying to Download Again", address, "Failed"),
      rec(p, "INFO", "Attempt", "Last"),
      rec("fncDownloadFile", "ERROR", "Downloading file from " + address, "404", "Not Found",
          "qDwnJob"),
      rec(p, "ERROR", "Download Failed 3 times , Aborting download now."),
  };
  EXPECT_EQ(m.logRecords(), expected);
  EXPECT_EQ(fake.asyncStarts, 1);
  EXPECT_EQ(fake.jobCalls.size(), 1U);

  EXPECT_FALSE(DLoadPchFromMicrosoft(run, "no-slash.exe"));
  EXPECT_EQ(m.logRecords().back(), rec(p, "ERROR", "Invalid URL", "no-slash.exe"));
}

// A job component that cannot be created (429) is logged with its description and the last OS
// error "0".
TEST_F(Transports, AJobDownloadComponentThatCannotBeCreatedIsAFailedDownload) {
  fake.jobCreateError = 429;
  m.os().setLastError(0);

  EXPECT_FALSE(fncDownloadFile(run, "http://x/a.zip", "C:\\a.zip"));
  EXPECT_EQ(m.logRecords(), std::vector<Record>{rec("fncDownloadFile", "ERROR",
                                                    "Downloading file from http://x/a.zip", "429",
                                                    "ActiveX component can't create object", "0")});
}

}  // namespace
}  // namespace zv
