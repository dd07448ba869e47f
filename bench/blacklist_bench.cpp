// The blacklist decisions of one deployment (ChkBlackList for every selected assessment line)
// against the time to read the two blacklist files once. Scale 1: 2,000 lines, a 20,000-line
// PatchBlackList.txt and 2,000 "cob" elements; scale 10 has ten times each.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVODAV_BUILD_BENCH=ON
//   cmake --build build-bench --target blacklist_bench
//   build-bench/blacklist_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "blacklist/blacklist_evaluation.h"
#include "blacklist/blacklist_index.h"
#include "platform/emulated/machine_setup.h"
#include "platform/platform.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBlacklistLines = 20000;
constexpr int kCobs = 2000;
constexpr int kAssessmentLines = 2000;

const char* const kOses[] = {"Windows 7 Professional", "Windows Server 2008 R2 Standard",
                             "Windows 10 Pro", "Windows Server 2012 R2 Datacenter"};

std::string kbOf(int n) { return "KB" + std::to_string(2000000 + n); }

struct BenchMachine {
  std::string root;
  std::string programHost;
  std::unique_ptr<zv::Platform> platform;
  std::unique_ptr<zv::Run> run;
  std::vector<std::string> kbs;  // the assessment lines' KB numbers

  explicit BenchMachine(int scale) {
    root = zv::bench::freshMachine("zv-bench-blacklist-" + std::to_string(scale));
    programHost = root + "/drive_c/Program Files/VAZIDA/Agent/BaseComponents/PatchManagement/";
    std::mt19937 rng(7);
    const int kbRange = 8 * kBlacklistLines * scale;
    std::uniform_int_distribution<int> kb(0, kbRange);

    std::ofstream list(programHost + "PatchBlackList.txt", std::ios::binary);
    list << "Release Date=03/01/2026\r\n";
    for (int i = 0; i < kBlacklistLines * scale; ++i) {
      list << kOses[i % 4] << ",Service Pack 1," << kbOf(kb(rng)) << "\r\n";
    }
    list.close();

    std::ofstream cobs(programHost + "ConBlacklist.xml", std::ios::binary);
    cobs << "<?xml version=\"1.0\"?>\r\n<ConBlacklist>\r\n";
    for (int i = 0; i < kCobs * scale; ++i) {
      // Conditions that hold now and then, so most lines go on to the plain blacklist.
      cobs << "  <cob kb=\"" << kbOf(kb(rng)) << "," << kbOf(kb(rng)) << "\">\r\n"
           << "    <cond regvalue1=\"os\" os=\"" << (i % 10 == 0 ? "Windows 7" : "Windows XP")
           << "\" regvalue2=\"servicepack\" servicepack=\"3\"/>\r\n  </cob>\r\n";
    }
    cobs << "</ConBlacklist>\r\n";
    cobs.close();

    for (int i = 0; i < kAssessmentLines * scale; ++i) kbs.push_back(kbOf(kb(rng)));

    platform = zv::bench::openMachine(root, "AUTODEPLOY");
    run = std::make_unique<zv::Run>(*platform);
    run->settings.InstallationPath = zv::kDefaultInstallationPath;
    run->settings.RegID = "2001";
    zv::RunState& s = run->state;
    s.OSName = "Windows 7";
    s.ServicePack = "1";
    s.AssessmentOSName = "Windows 7 Professional";
    s.AssessmentServicePack = "Service Pack 1";
    s.CurrentClassification = "Security Updates";
    s.PartnerKbList = "KB9000001,KB9000002,KB9000003";
    s.PatchReleaseNumber = 20260210;
    zv::ReadBlackLis(*run);
    s.ConditionalBlacklist.load(platform->files(),
                                std::string(zv::kDefaultProgramFolder) + "\\ConBlacklist.xml");
  }
  ~BenchMachine() { fs::remove_all(root); }
};

BenchMachine& machine(int scale) {
  static std::map<int, std::unique_ptr<BenchMachine>> machines;
  auto& m = machines[scale];
  if (!m) m = std::make_unique<BenchMachine>(scale);
  return *m;
}

// The baseline: both files read once, the list line by line, the XML into a document.
void BM_ReadBlacklistFiles(benchmark::State& state) {
  BenchMachine& m = machine(static_cast<int>(state.range(0)));
  zv::Files& files = m.platform->files();
  const std::string folder = zv::kDefaultProgramFolder;
  for (auto _ : state) {
    std::vector<std::string> lines;
    files.forEachLine(folder + "\\PatchBlackList.txt", [&](const std::string& line) {
      lines.push_back(line);
      return true;
    });
    zv::XmlDocument doc;
    doc.load(files, folder + "\\ConBlacklist.xml");
    benchmark::DoNotOptimize(lines.data());
    benchmark::DoNotOptimize(doc.childCount());
  }
}

// One deployment's decisions, the lookups built afresh as in a new run. `withLog`: the records
// are written to the activity log too.
void decisions(benchmark::State& state, bool withLog) {
  BenchMachine& m = machine(static_cast<int>(state.range(0)));
  zv::Run& run = *m.run;
  const std::string logFile = std::string(zv::kDefaultProgramFolder) + "\\bench.log";
  run.state.LogFilePath = withLog ? logFile : "";
  int deployable = 0;
  for (auto _ : state) {
    run.state.BlacklistLookup.reset();
    deployable = 0;
    for (const std::string& kb : m.kbs) {
      run.state.PatchArticleId = kb;
      deployable += zv::ChkBlackList(run) ? 1 : 0;
    }
    if (withLog) {
      state.PauseTiming();
      m.platform->files().deleteFile(logFile);
      state.ResumeTiming();
    }
  }
  run.state.LogFilePath.clear();
  state.counters["deployable"] = deployable;
}

void BM_ChkBlackList(benchmark::State& state) { decisions(state, false); }
void BM_ChkBlackListWithLog(benchmark::State& state) { decisions(state, true); }

// What the lookups replace: every cob element and every entry scanned for every line.
void BM_ScanEveryEntry(benchmark::State& state) {
  BenchMachine& m = machine(static_cast<int>(state.range(0)));
  const zv::RunState& s = m.run->state;
  const std::string prefix = s.AssessmentOSName + "," + s.AssessmentServicePack + ",";
  const zv::XmlNodeList cobs = s.ConditionalBlacklist.getElementsByTagName("cob");
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const std::string& kb : m.kbs) {
      for (const zv::XmlNode& cob : cobs) hits += zv::inStrNoCase(cob.attribute(0).text(), kb);
      const std::string key = prefix + kb;
      for (const std::string& entry : s.BlacklistEntries) hits += zv::inStrNoCase(entry, key);
    }
  }
  state.counters["hits"] = hits;
}

BENCHMARK(BM_ReadBlacklistFiles)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChkBlackList)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChkBlackListWithLog)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanEveryEntry)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
