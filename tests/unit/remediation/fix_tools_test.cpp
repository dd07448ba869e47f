// Fix tools fetched from a gateway and a download site played in memory, and started as
// processes that end, or hang, when the test says so.
#include "remediation/fix_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_components.h"
#include "support/platform_overlay.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;

constexpr char kGateway[] = "http://gw/pm/";
// Download site put into BlacklistBaseUrl. Its files are addressed as kSite + "/EXE/" + name.
constexpr char kSite[] = "http://site";
// One byte over 100000: the "exactly 100000 bytes" row shows such a tool is not run, so a tool
// must be larger.
constexpr uint64_t kUsable = 100001;

// Downloads succeed for the addresses in `served`, writing a file of the given size.
class ToolServer : public test::FakeComponents {
 public:
  explicit ToolServer(Files& files) : files_(files) {}

  // Records every address asked for. An unserved one reports A "-1" and B "404", which
  // DownloadURL_File treats as failure. A served one creates the folder (the text before the last
  // backslash), writes that many 'x' bytes, and reports "0"/"183".
  void AsyncDownloadFile(const std::string& address, const std::string& destination,
                         const ProxySettings& /*proxy*/, AsyncDownloadStatus& status) override {
    requested.push_back(address);
    const auto found = served.find(address);
    if (found == served.end()) {
      status.a = "-1";
      status.b = "404";
      return;
    }
    files_.createFolderTree(destination.substr(0, destination.find_last_of('\\')));
    files_.writeText(destination, std::string(found->second, 'x'));
    status.a = "0";
    status.b = "183";
  }
  // Leaves the status as AsyncDownloadFile set it, so a download ends on its first poll.
  void GetDownloadFinalStatus(double /*number*/, AsyncDownloadStatus& /*status*/) override {}

  // Address to file size in bytes. Absent addresses fail.
  std::map<std::string, uint64_t> served;
  std::vector<std::string> requested;

 private:
  Files& files_;
};

// Started tools end at once, or run past any finite wait when `hang` is set.
class ToolProcesses : public Processes {
 public:
  struct Started {
    std::string path;
    bool hidden;
    // Lets a test check that a prerequisite was already in place when the tool was started.
    std::set<std::string> besideIt;  // names in the tool folder when it started
  };
  struct Handle : ProcessHandle::State {};

  explicit ToolProcesses(Files& files, std::string folder)
      : files_(files), folder_(std::move(folder)) {}

  // Takes a snapshot of the tool folder at the moment of starting, then hands back an empty
  // handle.
  ProcessHandle start(const std::string& path, const std::string& /*parameters*/,
                      bool hidden) override {
    std::set<std::string> names;
    for (const FileInfo& f : files_.listFolder(folder_)) names.insert(f.name);
    started.push_back({path, hidden, names});
    return ProcessHandle(std::make_unique<Handle>());
  }
  // With hang set, any non-negative timeout times out. A negative one (the generic tool's -1)
  // still returns kObject0, so no test blocks.
  long wait(const ProcessHandle& /*handle*/, long timeoutMs) override {
    waits.push_back(timeoutMs);
    return hang && timeoutMs >= 0 ? wait::kTimeout : wait::kObject0;
  }
  std::vector<std::string> wmiProcessCaptions() override { return {}; }
  // Shows only the idle process, so no other running tool is found.
  std::optional<std::vector<ProcessEntry>> snapshot() override {
    return std::vector<ProcessEntry>{{0, "[System Process]"}};
  }
  bool terminate(int64_t /*pid*/, unsigned /*exitCode*/) override { return false; }

  bool hang = false;
  std::vector<Started> started;
  std::vector<long> waits;

 private:
  Files& files_;
  std::string folder_;
};

class FixTools : public ::testing::Test {
 protected:
  // m must be constructed first, since the other members use m.os(). The overlay swaps in
  // ToolProcesses over the machine's platform. run is built on the overlay and then copies
  // m.run()'s settings and state, so changes to run do not reach m.run().
  FixTools()
      : server(m.os().files()),
        processes(m.os().files(), folder()),
        platform(m.os(), nullptr, &processes),
        run(platform) {
    m.useComponents(server);
    run.settings = m.run().settings;
    run.state = m.run().state;
    run.settings.BlacklistBaseUrl = kSite;
    m.os().profiles().writeString(std::string("Download"), std::string("PMDownload"),
                                  std::string(kGateway), m.installationPath() + "VORNMobile.INI");
    m.os().files().createFolderTree(folder());
  }

  std::string folder() {
    return m.installationPath() + "BaseComponents\\PatchManagement\\Components";
  }
  std::string tool(const std::string& name) { return folder() + "\\" + name; }
  std::set<std::string> toolFolderNames() {
    std::set<std::string> names;
    for (const FileInfo& f : m.os().files().listFolder(folder())) names.insert(f.name);
    return names;
  }
  // Logged from record `from` on.
  bool logged(const std::string& message, size_t from = 0) {
    const auto records = m.logRecords();
    for (size_t i = from; i < records.size(); ++i) {
      if (records[i].at(3) == message) return true;
    }
    return false;
  }
  // Substring match over every requested address, so "KB" catches any KB download.
  bool requested(const std::string& what) {
    return std::any_of(server.requested.begin(), server.requested.end(),
                       [&](const std::string& a) { return a.find(what) != std::string::npos; });
  }

  TempMachine m;
  ToolServer server;
  ToolProcesses processes;
  test::PlatformOverlay platform;
  zv::Run run;
};

// For example, entry("80240022", "Success") gives
// "<hexcodedata><hexcode>80240022</hexcode><status>Success</status><desc></desc></hexcodedata>".
std::string entry(const std::string& code, const std::string& status,
                  const std::string& desc = "") {
  return "<hexcodedata><hexcode>" + code + "</hexcode><status>" + status + "</status><desc>" +
         desc + "</desc></hexcodedata>";
}

// The rows run in one fixture, so the empty-folder check at the end of each row also keeps rows
// apart. Worked cases: KB836941.exe already present is used as it is and never requested. 80244019
// needs KB896226 from the download site, and 10 bytes is enough for a prerequisite. A missing
// prerequisite stops the tool from being fetched and records the prerequisite's failure.
TEST_F(FixTools, ACodesToolIsFetchedRunAndRemovedWithItsPrerequisite) {
  struct Row {
    const char* name;
    const char* code;
    std::vector<std::string> present;  // in the tool folder beforehand
    std::map<std::string, uint64_t> served;
    const char* base;
    std::string data;              // HexcodeData afterwards
    // "" means run with no prerequisite expected beside the tool, and the count check then expects
    // 0.
    const char* startedWith;       // prerequisite beside the started tool; "" none; null: not run
    std::vector<std::string> log;  // messages the call logs
    const char* notRequested;      // no download asks for this
  };
  const std::string prereqFailure =
      "<hexcodedata><hexcode>KB836941</hexcode><status>Failure</status><desc>Failed to download "
      "from Internethttp://site/EXE/KB836941.exe</desc></hexcodedata>";
  const Row rows[] = {
      {"a code in neither list",
       "80240022",
       {},
       {{"http://gw/pm/80240022.exe", kUsable}},
       kSite,
       entry("80240022", "Success"),
       "",
       {tool("80240022.exe") + " - executed successfully"},
       "KB"},
      {"a lower-case code with KB836941 already present",
       "80072ee2",
       {"KB836941.exe"},
       {{"http://gw/pm/80072ee2.exe", kUsable}},
       kSite,
       entry("80072ee2", "Success"),
       "KB836941.exe",
       {"File already exists "},
       "KB836941"},
      {"KB896226 from the download site, the tool from the gateway",
       "80244019",
       {},
       {{"http://site/EXE/KB896226.exe", 10}, {"http://gw/pm/80244019.exe", kUsable}},
       kSite,
       entry("80244019", "Success"),
       "KB896226.exe",
       {},
       "KB836941"},
      {"the prerequisite is nowhere",
       "80072EE2",
       {},
       {{"http://gw/pm/80072EE2.exe", kUsable}},
       kSite,
       prereqFailure,
       nullptr,
       {"Failure still Persist, try again"},
       "80072EE2.exe"},
      {"the tool is nowhere",
       "80240022",
       {},
       {},
       kSite,
       "<hexcodedata></hexcodedata>",
       nullptr,
       {"Failure still Persist, try again"},
       ""},
      {"no download site and not on the gateway",
       "80240022",
       {},
       {},
       "",
       "<hexcodedata></hexcodedata>",
       nullptr,
       {"Download url not found"},
       "http://site"},
      {"a tool of exactly 100000 bytes",
       "80240022",
       {},
       {{"http://gw/pm/80240022.exe", 100000}},
       kSite,
       "<hexcodedata></hexcodedata>",
       nullptr,
       {"File  "},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : row.present) m.writeFile(tool(name), "old");
    server.served = row.served;
    server.requested.clear();
    processes.started.clear();
    run.settings.BlacklistBaseUrl = row.base;
    run.state.HexcodeData.clear();
    // Passed by reference: when the tool runs, the call rewrites it to the tool's file name, code
    // + ".exe".
    std::string code = row.code;
    const size_t from = m.logRecords().size();

    subDownloadHexCodeFile(run, code);

    EXPECT_EQ(run.state.HexcodeData, row.data);
    if (row.startedWith == nullptr) {
      EXPECT_TRUE(processes.started.empty());
    } else {
      ASSERT_EQ(processes.started.size(), 1U);
      EXPECT_EQ(processes.started[0].path, tool(std::string(row.code) + ".exe"));
      EXPECT_TRUE(processes.started[0].hidden);
      EXPECT_EQ(processes.started[0].besideIt.count(row.startedWith), *row.startedWith ? 1U : 0U);
      EXPECT_EQ(code, std::string(row.code) + ".exe");
    }
    for (const std::string& message : row.log) EXPECT_TRUE(logged(message, from)) << message;
    // An empty notRequested skips this check.
    if (*row.notRequested != 0) {
      EXPECT_FALSE(requested(row.notRequested));
    }
    // Whatever happened, no tool is left behind for the next call to find.
    EXPECT_EQ(toolFolderNames(), std::set<std::string>{});
  }
}

// A hanging tool gets a single 400000 ms wait. It is still recorded as Success, and its file is
// removed afterwards.
TEST_F(FixTools, AToolThatHangsIsWaitedForAtMostFourHundredSeconds) {
  server.served = {{"http://gw/pm/80240022.exe", kUsable}};
  processes.hang = true;
  std::string code = "80240022";

  subDownloadHexCodeFile(run, code);

  EXPECT_EQ(processes.waits, std::vector<long>{400000});
  EXPECT_EQ(run.state.HexcodeData, entry("80240022", "Success"));
  EXPECT_FALSE(m.exists(tool("80240022.exe")));
}

// A stale HexGeneric.exe is never run when no fresh copy is fetched, and the file is gone in every
// row. A base of " " counts as no download site. GenericFailureEntry holds only the inner
// fragment, without the hexcodedata wrapper.
TEST_F(FixTools, TheGenericToolIsFetchedAfreshRunWithoutLimitAndRemoved) {
  struct Row {
    const char* name;
    bool stale;  // an old HexGeneric.exe lies in the tool folder
    std::map<std::string, uint64_t> served;
    const char* base;
    bool runs;
    std::string genericFailure;
    const char* log;
  };
  const Row rows[] = {
      {"from the gateway",
       true,
       {{"http://gw/pm/HexGeneric.exe", 10}},
       kSite,
       true,
       "",
       "Generic Hexcode steps completed"},
      {"from the download site",
       false,
       {{"http://site/EXE/HexGeneric.exe", 10}},
       kSite,
       true,
       "",
       "Generic Hexcode steps completed"},
      {"nowhere, an old copy is not run",
       true,
       {},
       kSite,
       false,
       "<hexcode>HexGeneric</hexcode><status>Failure</status><desc>Failed to download from "
       "Internethttp://site/EXE/HexGeneric.exe</desc>",
       "Failed to execute Generic Hexcode steps "},
      {"no download site", false, {}, " ", false, "", "Generic Hexcode Download url not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.stale) m.writeFile(tool("HexGeneric.exe"), "old");
    server.served = row.served;
    processes.started.clear();
    processes.waits.clear();
    run.settings.BlacklistBaseUrl = row.base;
    run.state.HexcodeData.clear();
    run.state.GenericFailureEntry.clear();
    run.state.WindowRemainingMs = 60000;
    const size_t from = m.logRecords().size();

    GenericHexcode(run);

    if (row.runs) {
      EXPECT_EQ(run.state.HexcodeData, entry("HexGeneric", "Success"));
      ASSERT_EQ(processes.started.size(), 1U);
      EXPECT_EQ(processes.started[0].path, tool("HexGeneric.exe"));
      // The generic tool is waited for with -1 and no finite limit, though WindowRemainingMs is
      // set to 60000.
      EXPECT_EQ(processes.waits, std::vector<long>{-1});
    } else {
      EXPECT_EQ(run.state.HexcodeData, "");
      EXPECT_TRUE(processes.started.empty());
    }
    EXPECT_EQ(run.state.GenericFailureEntry, row.genericFailure);
    EXPECT_TRUE(logged(row.log, from));
    EXPECT_FALSE(m.exists(tool("HexGeneric.exe")));
  }
}

}  // namespace
}  // namespace zv
