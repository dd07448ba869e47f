// Fix-tool downloads with the machine's own download components against datacenter-sim.
#include "remediation/download_transports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "e2e/datacenter.h"
#include "platform/platform.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Names directly in folder, compared before and after each download to catch leftover files.
std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class FixToolDownloads : public ::testing::Test {
 protected:
  // dc uses m's root, so m is declared before dc.
  FixToolDownloads() : dc(m.root() + "/site") {
    m.os().files().createFolderTree(tools());
    // PMDownload in VORNMobile.INI is the gateway base for fix-tool downloads; here it points at
    // /pm/ on the simulator.
    setGateway(dc.url("/pm/"));
    dc.putFile("pm/HexGeneric.exe", kTool);
    dc.putFile("download/wblist/EXE/HexGeneric.exe", kTool);
  }

  void setGateway(const std::string& base) {
    m.os().profiles().writeString(std::string("Download"), std::string("PMDownload"), base,
                                  m.installationPath() + "VORNMobile.INI");
  }
  std::string tools() {
    return m.installationPath() + "BaseComponents\\PatchManagement\\Components";
  }
  std::string toolsHost() { return m.hostPath(tools()); }

  static constexpr char kTool[] = "#!/bin/sh\necho fixed\n";
  test::TempMachine m;
  e2e::DataCenter dc;
};

TEST_F(FixToolDownloads, GatewayFaultsNeverHangNorLeavePartialFiles) {
  struct Row {
    const char* name;
    const char* faults;
    bool fetched;
    size_t requests;
  };
  // Failing rows make three requests, the same count as two errors followed by success, so one
  // call stops after three attempts.
  const Row rows[] = {
      {"served", "ok", true, 1},
      {"slow but complete", "delay=1500", true, 1},
      {"stalls mid-file, then completes", "stall=1500", true, 1},
      {"two server errors, then the job download", "2*status=500 ok", true, 3},
      {"server error", "status=500", false, 3},
      {"not found", "status=404", false, 3},
      {"drops the connection", "drop", false, 3},
      {"cuts the file short", "cut=8", false, 3},
  };
  const std::string tool = tools() + "\\HexGeneric.exe";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an old tool, so a failed download must leave that tool untouched.
    m.writeFile(tool, "previous tool");
    const std::set<std::string> before = entries(toolsHost());
    dc.setFaults(std::string("/pm/HexGeneric.exe ") + row.faults + "\n");
    const size_t sent = dc.requests().size();

    EXPECT_EQ(DloadPthOnGateWay(m.run(), "/HexGeneric.exe"), row.fetched);

    EXPECT_EQ(dc.requests().size() - sent, row.requests) << "one request per attempt";
    EXPECT_EQ(m.readFile(tool), row.fetched ? kTool : "previous tool");
    EXPECT_EQ(entries(toolsHost()), before) << "no partial or temporary file";
  }
}

TEST_F(FixToolDownloads, AGatewayThatRefusesConnectionsIsAFailedDownload) {
  // Nothing listens on loopback port 1, so the connection is refused without any server involved.
  setGateway("http://127.0.0.1:1/pm/");
  EXPECT_FALSE(DloadPthOnGateWay(m.run(), "/HexGeneric.exe"));
  EXPECT_FALSE(m.exists(tools() + "\\HexGeneric.exe"));
  // The folder the fixture created stays empty.
  EXPECT_TRUE(entries(toolsHost()).empty());
}

TEST_F(FixToolDownloads, DownloadSiteFallsBackToTheJobDownload) {
  // One 500 from the download site and then ok: two requests, and the tool arrives.
  dc.setFaults("/download/wblist/EXE/HexGeneric.exe status=500 ok\n");

  EXPECT_TRUE(DLoadPchFromMicrosoft(m.run(), dc.url("/download/wblist/EXE/HexGeneric.exe")));

  EXPECT_EQ(m.readFile(tools() + "\\HexGeneric.exe"), kTool);
  EXPECT_EQ(dc.requests().size(), 2U);
}

}  // namespace
}  // namespace zv
