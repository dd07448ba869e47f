// The Windows Update log scan of a stuck assessment on a 200 MB WindowsUpdate.log against
// `grep -c` for a fixed word on the same file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_machine.h"
#include "engine/wu_log_scan.h"
#include "platform/emulated/machine_setup.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/date_time.h"

namespace {

namespace fs = std::filesystem;

// 200 million bytes. The loop writes whole lines until it reaches or passes this size.
constexpr std::size_t kLogBytes = 200u * 1000u * 1000u;

// A month of client lines, a line every two seconds; the search period is the last hour.
struct BenchMachine {
  std::string root;
  std::string logHost;
  zv::DateTime periodStart;
  zv::DateTime periodEnd;
  std::unique_ptr<zv::Platform> platform;
  std::unique_ptr<zv::Run> run;

  BenchMachine() {
    root = zv::bench::freshMachine("zv-bench-wu-log");
    logHost = root + "/drive_c/Windows/WindowsUpdate.log";
    std::ofstream out(logHost, std::ios::binary);
    out << "Date\tTime\tPID\tTID\tComponent\tText\r\n";
    const char* texts[] = {
        "  * Found 0 updates and 78 categories in search; evaluated appl. rules of 1960 out of "
        "3521 deployed entities",
        "WARNING: Exit code = 0x8024402C; Call elapsed time = 21094 ms",
        "Validating signature for C:\\Windows\\SoftwareDistribution\\Download\\a7f1.cab",
        "FATAL: Failed to synchronize, error = 0x8024402C hr=0x8024402c",
    };
    // Components and texts are both indexed by i % 4, so each text always comes with the same
    // component, and the FATAL line with "Agent".
    const char* components[] = {"Agent", "PT", "Misc", "Agent"};
    zv::DateTime t = zv::makeDate(2026, 2, 1);
    std::size_t written = 0;
    for (std::size_t i = 0; written < kLogBytes; ++i) {
      char stamp[32];
      // Date, tab, then time, with a milliseconds field taken from i % 1000 rather than from the
      // clock.
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d\t%02d:%02d:%02d:%03d", t.year, t.month,
                    t.day, t.hour, t.minute, t.second, static_cast<int>(i % 1000));
      const std::string line = std::string(stamp) + "\t 1180\t 1a2c\t" + components[i % 4] + "\t" +
                               texts[i % 4] + "\r\n";
      out << line;
      written += line.size();
      // Each line is two seconds after the previous one.
      t = zv::addSeconds(t, 2);
    }
    // periodEnd is the stamp after the last written line and periodStart is 3600 s earlier. At two
    // seconds per line, the period covers about the last 1,800 lines of the file.
    periodEnd = t;
    periodStart = zv::addSeconds(t, -3600);
    out.close();
    platform = zv::bench::openMachine(root, "DIRUZI");
    run = std::make_unique<zv::Run>(*platform);
    run->state.RunCommand = "DIRUZI";
    zv::OpenActivityLog(*run);
    run->settings.RegID = "2001";
  }
  ~BenchMachine() { fs::remove_all(root); }
};

BenchMachine& machine() {
  static BenchMachine m;
  return m;
}

// `who` is RUSAGE_CHILDREN for grep, which runs through system() in a child process, and
// RUSAGE_SELF for the in-process scan. maxRSS therefore reports the peak of the children in one
// case and of this process in the other.
void report(benchmark::State& state, int who) {
  rusage usage{};
  getrusage(who, &usage);
  state.counters["maxRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(machine().logHost)));
}

void BM_GrepCountFixedWord(benchmark::State& state) {
  // Into a file: GNU grep stops at the first match when its output is /dev/null.
  const std::string command =
      "grep -c -F Validating '" + machine().logHost + "' >'" + machine().root + "/count'";
  for (auto _ : state) {
    // grep -c exits with 0 only when something matched. "Validating" is on every fourth line, so a
    // nonzero status means grep itself failed.
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
  report(state, RUSAGE_CHILDREN);
}

void BM_ScanWindowsLog(benchmark::State& state) {
  BenchMachine& m = machine();
  std::size_t records = 0;
  for (auto _ : state) {
    // Reset each iteration so the counter reports the callback calls of one scan, not a total
    // across iterations.
    records = 0;
    zv::ScanWindowsLog(*m.run, "", m.periodStart, m.periodEnd,
                       [&records](const std::string&) { ++records; });
  }
  state.counters["records"] = static_cast<double>(records);
  report(state, RUSAGE_SELF);
}

// Real time is used for both benchmarks, since grep's work happens in a child process whose CPU
// time the benchmark's CPU timer does not count.
BENCHMARK(BM_GrepCountFixedWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanWindowsLog)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
