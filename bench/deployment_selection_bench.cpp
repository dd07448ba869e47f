// The selection of one deployment (FncDeployPatch over a 2,000-line PatchScan.txt and 30
// "upcls" nodes, the assessment file read once per node) against reading that file 30 times line
// by line through the same file layer. The blacklists are empty apart from their release date.
// The machine still needs a reboot after its last deployment, so FncDeployPatch returns right
// after the selection; the whole call, through a launch that finds no engine, is measured too.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVODAV_BUILD_BENCH=ON
//   cmake --build build-bench --target deployment_selection_bench
//   build-bench/deployment_selection_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "engine/deployment_driver.h"
#include "engine/engine_interface.h"
#include "engine/job_file.h"
#include "platform/emulated/machine_setup.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/readers.h"

namespace {

namespace fs = std::filesystem;

// kDataLines is the count of assessment lines written after the two header lines. kFields is the
// count of "#@@#"-separated fields in each of those lines.
constexpr int kDataLines = 2000;
constexpr int kFields = 30;

// Security Updates fills three of the twelve slots, so rng() % 12 picks it about a quarter of the
// time and each other classification about a twelfth of the time.
const char* const kClassifications[] = {
    "Security Updates",   "Security Updates", "Security Updates",
    "Critical Updates",   "Updates",          "Updates",
    "Update Rollups",     "Service Packs",    "Feature Packs",
    "Definition Updates", "Drivers",          "Tools"};
// The empty last entry gives data lines with no product, whose title and description then say
// "Windows". Through joined() it also leaves the Windows nodes' product list as "Windows
// 10#@#Windows Server 2016#@#Windows Server 2019#@#".
const char* const kWindows[] = {"Windows 10", "Windows Server 2016", "Windows Server 2019", ""};
const char* const kOffice[] = {"Office 2016", "Office 2019", "Microsoft 365 Apps"};
const char* const kOther[] = {"SQL Server 2016", "SQL Server 2019", ".NET Framework 4.8",
                              "Microsoft Edge", "Exchange Server 2016"};
// Ten classifications, each with a Windows, an Office and an other-products node.
const char* const kPolicyClassifications[] = {
    "Security Updates", "Critical Updates",   "Updates", "Update Rollups", "Application Packs",
    "Feature Packs",    "Definition Updates", "Drivers", "Tools",          "Upgrades"};

// "#@#" between the products; a last empty product leaves the list ending in "#@#".
template <size_t N>
std::string joined(const char* const (&products)[N]) {
  std::string list;
  // The separator goes before every product except while the list is still empty; {"A","B",""}
  // gives "A#@#B#@#".
  for (const char* p : products) list += (list.empty() ? "" : "#@#") + std::string(p);
  return list;
}

// Builds 36 characters in the 8-4-4-4-12 layout: hyphens at positions 8, 13, 18 and 23, and random
// lowercase hex digits elsewhere. Each call advances the caller's generator.
std::string guidOf(std::mt19937& rng) {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 36; ++i) {
    id += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : kHex[rng() % 16];
  }
  return id;
}

// The KB number is 4000000 + 37n, so n = 2 gives 4000074 and no two lines share a KB. Every other
// choice comes from rng in a fixed order, so seed 11 rebuilds the same file on every run.
std::string dataLine(int n, std::mt19937& rng) {
  const std::string kb = std::to_string(4000000 + n * 37);
  const char* classification = kClassifications[rng() % 12];
  std::string product;
  // The product family is one of three with equal odds. Within Windows, one draw in four is the
  // empty product.
  switch (rng() % 3) {
    case 0:
      product = kWindows[rng() % 4];
      break;
    case 1:
      product = kOffice[rng() % 3];
      break;
    default:
      product = kOther[rng() % 5];
      break;
  }
  std::vector<std::string> f(kFields, "");
  // Field 0 is the 1-based line number.
  f[0] = std::to_string(n + 1);
  f[1] = "2026-03-01 04:12:55";
  f[2] = std::string(classification) + " for " + (product.empty() ? "Windows" : product) + " (KB" +
         kb + ")";
  f[3] = "Install this update to resolve issues in " + (product.empty() ? "Windows" : product) +
         ". For a complete listing of the issues that are included in this update, see the "
         "associated Knowledge Base article. After you install this item, you may have to "
         "restart your computer.";
  f[4] = "https://support.example.com/help/" + kb;
  f[5] = "Important";
  f[6] = guidOf(rng);
  // About one line in ten gets "1" in field 7.
  f[7] = rng() % 10 == 0 ? "1" : "0";
  f[8] = "200";
  f[9] = classification;
  f[10] = product;
  f[11] = std::to_string(1000000 + rng() % 90000000);
  f[12] = "https://download.example.com/d/" + guidOf(rng) + ".cab";
  f[13] = "en";
  f[14] = "0";
  f[15] = kb;
  f[16] = "MS" + std::to_string(20 + rng() % 7) + "-" + std::to_string(rng() % 200);
  f[17] = std::to_string(1 + rng() % 12) + "/" + std::to_string(1 + rng() % 28) + "/" +
          std::to_string(2023 + rng() % 4);
  f[18] = "False";
  // Fields 19 and 26 are "1" on the first line and on about one line in fifty after it. For n == 0
  // the || short-circuits, so no number is drawn there.
  f[19] = n == 0 || rng() % 50 == 0 ? "1" : "0";
  f[20] = "True";
  f[21] = "Software";
  f[22] = "0";
  f[23] = "Windows Update";
  f[24] = "";
  f[25] = "1";
  f[26] = n == 0 || rng() % 50 == 0 ? "1" : "0";
  for (int i = 27; i < kFields; ++i) f[i] = "N/A";
  std::string line;
  // Fields are joined with "#@@#", with no separator before the first, and the line ends in CR LF.
  for (int i = 0; i < kFields; ++i) line += (i == 0 ? "" : "#@@#") + f[i];
  return line + "\r\n";
}

// The emulated machine FncDeployPatch works on. machine() builds it on first use, all benchmarks
// share it, and its folder is removed when the static is destroyed.
struct BenchMachine {
  std::string root;
  std::unique_ptr<zv::Platform> platform;
  std::unique_ptr<zv::Run> run;
  std::string assessmentData;
  std::string logFile;

  BenchMachine() {
    root = zv::bench::freshMachine("zv-bench-selection");
    platform = zv::bench::openMachine(root, "AUTODEPLOY");
    zv::Files& files = platform->files();
    const std::string install = zv::kDefaultInstallationPath;
    const std::string program = zv::kDefaultProgramFolder;

    std::mt19937 rng(11);
    // Two header lines come before the kDataLines data lines.
    std::string scan = "Patch Assessment Report\r\nNo#@@#Date#@@#Title#@@#...\r\n";
    for (int i = 0; i < kDataLines; ++i) scan += dataLine(i, rng);
    // The scan folder under the installation path is created before the assessment file is written
    // into it.
    files.createFolderTree(install + zv::engine::kScanFolder);
    assessmentData = install + zv::engine::kScanFolder + zv::engine::kAssessmentData;
    files.writeText(assessmentData, scan);

    // Each classification gets three upcls nodes, so 10 × 3 gives the 30 nodes. Windows and Office
    // nodes have mode "BL" and the other-products node has "AL".
    std::string policy = "<?xml version=\"1.0\"?>\r\n<MSUpd>\r\n  <classifications>\r\n";
    for (const char* c : kPolicyClassifications) {
      policy += std::string("    <upcls name=\"") + c + "\" mode=\"BL\" products=\"" +
                joined(kWindows) + "\" ptype=\"Windows\"/>\r\n";
      policy += std::string("    <upcls name=\"") + c + "\" mode=\"BL\" products=\"" +
                joined(kOffice) + "\" ptype=\"Office\"/>\r\n";
      policy += std::string("    <upcls name=\"") + c + "\" mode=\"AL\" products=\"" +
                joined(kOther) + "\" ptype=\"Other\"/>\r\n";
    }
    policy += "  </classifications>\r\n</MSUpd>\r\n";
    files.writeText(program + "\\MSUpd.xml", policy);
    files.writeText(program + "\\PatchBlackList.txt", "Release Date=03/01/2026\r\n");
    files.writeText(program + "\\ConBlacklist.xml", "<ConBlacklist/>");

    run = std::make_unique<zv::Run>(*platform);
    run->settings.InstallationPath = install;
    run->settings.RegID = "2001";
    zv::RunState& s = run->state;
    s.RunStartStamp = "03/02/2026 10:00:00";
    s.AssessmentOSName = "Windows 10 Pro";
    s.AssessmentServicePack = "";
    // Nothing posted, no window to check.
    s.ProceedTillCurrent = true;
    // OpenActivityLog sets LogFilePath. Its value is kept in logFile so a benchmark can clear the
    // path and put it back later.
    zv::OpenActivityLog(*run);
    logFile = s.LogFilePath;
  }
  ~BenchMachine() { fs::remove_all(root); }
};

// Built on first call, before any benchmark's timed loop begins, so writing the files is never
// measured.
BenchMachine& machine() {
  static BenchMachine m;
  return m;
}

// The baseline: the assessment data read line by line once per node.
void BM_ReadAssessmentPerNode(benchmark::State& state) {
  BenchMachine& m = machine();
  zv::Files& files = m.platform->files();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    // One pass per policy node: 30 = 10 classifications × 3.
    for (int node = 0; node < 30; ++node) {
      files.forEachLine(m.assessmentData, [&](const std::string& line) {
        bytes += line.size();
        return true;
      });
    }
    benchmark::DoNotOptimize(bytes);
  }
  // This is the total line length of the last iteration, summed over its 30 passes.
  state.counters["bytes"] = static_cast<double>(bytes);
}

// One FncDeployPatch; `launch` false stops it at the reboot gate right after the selection.
void deployment(benchmark::State& state, bool launch, bool withLog) {
  BenchMachine& m = machine();
  zv::RunState& s = m.run->state;
  s.LogFilePath = withLog ? m.logFile : "";
  // "Reboot Required" stops FncDeployPatch at the reboot gate after the selection. "NOT CURRENT"
  // lets it go on to the launch.
  s.GatePatchStatus = launch ? "NOT CURRENT" : "Reboot Required";
  s.GateDeployCount = 1;
  for (auto _ : state) {
    zv::FncDeployPatch(*m.run);
    // The log is deleted while the timer is paused, so every timed call starts without the log the
    // previous call wrote.
    state.PauseTiming();
    if (withLog && m.platform->files().fileExists(m.logFile)) {
      m.platform->files().deleteFile(m.logFile);
    }
    state.ResumeTiming();
  }
  // LogFilePath is put back after the loop because withLog false cleared it, and later benchmarks
  // share this run.
  s.LogFilePath = m.logFile;
  if (launch) {
    // Reads the update-id key of the job section from the engine job file, with a buffer of 1 <<
    // 20 characters. The "selected" counter is the number of commas in that value.
    const std::string ids = m.platform->profiles().getString(
        std::string(zv::engine::kJobSection), std::string(zv::engine::kJobUpdateIdsKey), "",
        1 << 20, zv::EngineJobFile(*m.run));
    state.counters["selected"] = static_cast<double>(std::count(ids.begin(), ids.end(), ','));
  }
}

// Three cases: selection with the log, selection without it, and the whole call through the launch
// with the log.
void BM_Selection(benchmark::State& state) { deployment(state, false, true); }
void BM_SelectionWithoutLog(benchmark::State& state) { deployment(state, false, false); }
void BM_FncDeployPatchThroughLaunch(benchmark::State& state) { deployment(state, true, true); }

BENCHMARK(BM_ReadAssessmentPerNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Selection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionWithoutLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FncDeployPatchThroughLaunch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
