// AUTODEPLOY runs through the real binary with engine-sim as the patch engine and datacenter-sim
// as the data center and download site: what reaches the engine, what the data center hears,
// and the bookkeeping each outcome leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/datacenter.h"
#include "e2e/e2e_support.h"
#include "support/web_config.h"
#include "util/text.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSource = ZOVODAV_SOURCE_DIR;
// engine-sim, copied into the program folder as DIRUzi.exe so the agent starts it as its patch
// engine.
const std::string kSim = std::string(ZOVODAV_BINARY_DIR) + "/engine-sim";
// Monday 2 March 2026 inside the policy's 22:00 to 02:00 window.
constexpr char kInWindow[] = "2026-03-02 23:30:00";
// Security Updates and Critical Updates for Windows 10; in the tests an update of another class,
// such as Drivers, is left out of the job.
constexpr char kPolicyNodes[] =
    R"(<classifications><upcls name="Security Updates" mode="PL" products="Windows 10#@#"/>)"
    R"(<upcls name="Critical Updates" mode="PL" products="Windows 10#@#"/></classifications>)";

// One assessment line: fields 0 to 26 joined as the engine writes them.
std::string update(const std::string& id, const std::string& kb, const std::string& classification,
                   const std::map<int, std::string>& more = {}) {
  // 27 empty fields with indexes 0 to 26; only those set below and any given in more carry text.
  std::vector<std::string> f(27, "");
  f[6] = id;
  f[7] = "0";
  f[9] = classification;
  f[10] = "Windows 10";
  f[15] = kb;
  f[17] = "1/9/2026";
  f[19] = "0";
  f[26] = "0";
  // more overrides fields by index, as the reboot row does with {{19, "1"}, {26, "1"}}.
  for (const auto& [index, value] : more) f[static_cast<size_t>(index)] = value;
  std::string line;
  for (size_t i = 0; i < f.size(); ++i) line += (i == 0 ? "" : "#@@#") + f[i];
  return line + "\r\n";
}

// A machine inside its deployment window whose agent talks to a datacenter-sim of its own and
// whose patch engine is engine-sim.
class DeploymentRun : public ::testing::Test {
 protected:
  DeploymentRun()
      : dc(fs::path(m.root()).parent_path().string() + "/site", {"--machine", m.root()}) {
    fs::copy_file(kSim, program("DIRUzi.exe"));
    // The updates engine-sim can install.
    std::string scenario = "[updates]\n";
    for (const char* id : {"1f0e-aa", "2c4d-bb", "3a7c-cc", "4b8d-dd"}) {
      // Each id gets kb=KB<id>, so engine-sim can install all four updates the assessments name.
      scenario += std::string("update = id=") + id + "; kb=KB" + id + "; class=Security Updates\n";
    }
    writeFile(m.root() + "/drive_c/engine-sim/scenario.txt", scenario);
    std::string policy =
        readFile(kSource + "/tests/fixtures/schedule/policy-weekly-past-midnight.xml");
    // The classification nodes go just before the last </MSUpd>, inside the fixture's policy.
    policy.insert(policy.rfind("</MSUpd>"), kPolicyNodes);
    dc.putFile("posts/wppatchautopatchrule", policy);
    // KB5000003 is the partner's KB list, which keeps update 2c4d-bb out of the job.
    dc.putFile("posts/wppthmsbbllist", "KB5000003");
    dc.putFile("posts/wppatchstatus", "1");
    dc.putFile("dc/wblist/wblist.zip", readFile(kSource + "/tests/fixtures/blacklist/wblist.zip"));

    test::Entry schedule;
    // Both config entries point at this simulator; kb is the same entry renamed to wppthmsbbllist,
    // so that post is answered from posts/wppthmsbbllist.
    schedule.site1 = "127.0.0.1:" + std::to_string(dc.port());
    test::Entry kb = schedule;
    kb.name = kb.root = "wppthmsbbllist";
    const std::string plain = fs::path(m.root()).parent_path().string() + "/wpConfig.plain.xml";
    writeFile(plain, test::webConfig({schedule, kb}));
    // The plain config is encrypted with the machine's key into the installation's Configuration
    // folder.
    const RunResult r =
        runProcess({std::string(ZOVODAV_BINARY_DIR) + "/zovodav-machine", "encrypt", m.root(),
                    plain, m.installationHost() + "/Configuration/wpConfig.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // wppatchstatus posts go to the simulator root and downloads to /dc, where the blacklist
    // archive sits under dc/wblist.
    writeFile(m.installationHost() + "/Configuration/qScriptDNS.ini",
              "[wppatchstatus]\r\nURL=" + dc.url("/") + "\r\n");
    writeFile(m.installationHost() + "/VORNMobile.ini",
              "[VornUpdates]\r\nDownLoadSite=" + dc.url("/dc") + "\r\n");
  }

  std::string program(const std::string& name) const { return m.programFolderHost() + "/" + name; }

  void assessment(const std::string& lines) {
    // regid 2001 matches the job file 2001==DE20150000000==1.ini and the engine log name that the
    // tests read.
    writeFile(program("ScanFld/PatchScan.txt"),
              "[scandatetime]=3/2/2026\r\n[regid]=2001\r\n" + lines);
  }
  // Today's window as the gate found it on an earlier run, and `keys`.
  void schTime(const std::string& keys) {
    // Dt is the date of kInWindow, so the stored 22:00 to 02:00 window is today's.
    writeFile(program("SchPatch.ini"),
              "[SchTime]\r\nDt=2026-3-2\r\nFTIME=22:00\r\nToTime=02:00\r\nSchDepCounter=3\r\n"
              "InstallTillCurrent=0\r\n" +
                  keys);
  }

  // "LEVEL MESSAGE" of the driver's records.
  std::vector<std::string> run() {
    m.run({"AUTODEPLOY"}, kInWindow);
    std::vector<std::string> out;
    for (const auto& r : m.records(kDeployLog)) {
      // Field 1 is the function name; only FncDeployPatch records are kept, each as level and
      // message joined by a space.
      if (r.at(1) == "FncDeployPatch") out.push_back(r.at(2) + " " + r.at(3));
    }
    return out;
  }

  std::string schTimeValue(const std::string& key) const {
    std::string section;
    for (const std::string& line : split(readFile(program("SchPatch.ini")), "\r\n")) {
      // Tracks the current section, so a key of the same name in another section is ignored.
      if (!line.empty() && line[0] == '[') section = line;
      if (section == "[SchTime]" && line.rfind(key + "=", 0) == 0)
        return line.substr(key.size() + 1);
    }
    // Kept distinct from an empty value, which the PatchMode checks expect as "".
    return "<missing>";
  }
  std::vector<std::string> statusPosts() const {
    std::vector<std::string> out;
    for (const RequestRecord& r : dc.requests()) {
      // The simulator log lasts for the whole fixture, so callers compare counts or look at every
      // body.
      if (r.count("post") != 0 && r.at("post") == "wppatchstatus") out.push_back(r.at("body"));
    }
    return out;
  }
  std::string engineLog() const {
    const std::string path = m.logHost("wppatchmanagement_2001_patchlog.log");
    // Empty when the engine never ran and wrote no log.
    return fileExists(path) ? readFile(path) : "";
  }

  Machine m;
  DataCenter dc;
};

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(DeploymentRun, SelectedUpdatesGoToTheEngineAndTheDataCenterHearsOfIt) {
  // DepCounter starts at 0, so the run's increment shows as 1.
  schTime("PatchStatus=NOT CURRENT\r\nDepCounter=0\r\n");
  assessment(update("1f0e-aa", "KB5000001", "Security Updates") +
             // On the partner's KB list.
             update("2c4d-bb", "KB5000003", "Security Updates") +
             update("3a7c-cc", "KB5000002", "Critical Updates") +
             update("4b8d-dd", "KB5000004", "Drivers"));

  const std::vector<std::string> records = run();

  EXPECT_TRUE(has(records, "INFO  Running deployment"));
  const std::string job = readFile(m.installationHost() + "/2001==DE20150000000==1.ini");
  // Only 3a7c-cc and 1f0e-aa are included, because 2c4d-bb is on the KB list and 4b8d-dd is a
  // Drivers update; the list ends in 0.
  EXPECT_NE(job.find("includeupdateids=3a7c-cc,1f0e-aa,0\r\n"), std::string::npos) << job;
  EXPECT_NE(engineLog().find("Installed 2 of 2 updates"), std::string::npos) << engineLog();
  EXPECT_EQ(schTimeValue("DepCounter"), "1");
  EXPECT_EQ(schTimeValue("PatchMode"), "");
  EXPECT_EQ(schTimeValue("PatchStatus"), "NOT CURRENT");
  const std::vector<std::string> posts = statusPosts();
  ASSERT_EQ(posts.size(), 1U) << "the deployment date; the final report waits for tomorrow";
  EXPECT_EQ(posts[0],
            "<wppatchstatus><deploymentdate>03/02/2026 23:30:0</deploymentdate><type>0</type>"
            "</wppatchstatus>");
}

// Outcomes that never reach the engine: each keeps its own bookkeeping and posts nothing.
TEST_F(DeploymentRun, OutcomesWithoutTheEngineLeaveTheirOwnBookkeeping) {
  struct Row {
    const char* name;
    const char* schTime;
    std::string assessment;  // "" for no PatchScan.txt
    const char* record;
    const char* patchStatus;
    bool patchModeCleared;
  };
  // The third row has only fields 0 to 19 and starts from CURRENT with PatchMode set; the error
  // must turn it to NOT CURRENT and clear PatchMode.
  const Row rows[] = {
      {"no assessment data", "PatchStatus=NOT CURRENT\r\n", "",
       "INFO Data for missing file does not exists.", "NOT CURRENT", false},
      {"a machine still waiting for its reboot", "PatchStatus=Reboot Required\r\nDepCounter=2\r\n",
       update("1f0e-aa", "KB5000001", "Security Updates", {{19, "1"}, {26, "1"}}),
       "INFO  Either System Required Reboot or latest patch assessment has not performed.",
       "Reboot Required", false},
      {"a data line of 20 fields", "PatchStatus=CURRENT\r\nPatchMode=Deployment\r\n",
       "a#@@#b#@@#c#@@#d#@@#e#@@#f#@@#1f0e-aa#@@#0#@@#i#@@#Security Updates#@@#Windows 10"
       "#@@#l#@@#m#@@#n#@@#o#@@#KB5000001#@@#q#@@#1/9/2026#@@#s#@@#0\r\n",
       "ERROR Deploying Patch.", "NOT CURRENT", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one machine and simulator, so the assessment, deploy log and engine log are
    // removed first to make each row's output its own.
    fs::remove(program("ScanFld/PatchScan.txt"));
    fs::remove(m.logHost(kDeployLog));
    fs::remove(m.logHost("wppatchmanagement_2001_patchlog.log"));
    schTime(row.schTime);
    if (!row.assessment.empty()) assessment(row.assessment);
    // The simulator log spans every row, so posts are counted from this point.
    const size_t postsBefore = statusPosts().size();

    const std::vector<std::string> records = run();

    EXPECT_TRUE(has(records, row.record)) << testing::PrintToString(records);
    EXPECT_EQ(schTimeValue("PatchStatus"), row.patchStatus);
    if (row.patchModeCleared) {
      EXPECT_EQ(schTimeValue("PatchMode"), "");
    }
    EXPECT_EQ(statusPosts().size(), postsBefore) << "nothing posted";
    EXPECT_EQ(engineLog(), "") << "the engine never started";
  }
}

}  // namespace
}  // namespace zv::e2e
