// The engine-log passes of a run (the line mark at start, the failed-assessment check at the end)
// against a plain line count of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_machine.h"
#include "platform/emulated/machine_setup.h"
#include "platform/platform.h"
#include "run/working_folders.h"

namespace {

namespace fs = std::filesystem;

// 200 million bytes, not MiB. The writing loop stops at the first whole line that reaches or
// passes this size, so the file ends slightly past it.
constexpr std::size_t kLogBytes = 200u * 1000u * 1000u;

struct BenchMachine {
  std::string root;
  std::string logHost;
  std::unique_ptr<zv::Platform> platform;
  std::unique_ptr<zv::Run> run;

  BenchMachine() {
    root = zv::bench::freshMachine("zv-bench-engine-log");
    const std::string install = root + "/drive_c/Program Files/VAZIDA/Agent/";
    logHost = install +
              "BaseComponents/PatchManagement/ApplicationLog/wppatchmanagement_2001_patchlog.log";
    // Engine lines of a realistic length; no failed assessment, so the end pass reads it all.
    std::ofstream out(logHost, std::ios::binary);
    const std::string line =
        "3/2/2026 10:00:00 AM\tINFO\tSearcher.\tScanning update 12345 of category Security "
        "Updates, KB5034441, state installed\r\n";
    // `written` grows by one line's length per write, so the file size is the first multiple of
    // that length that is at least kLogBytes.
    for (std::size_t written = 0; written < kLogBytes; written += line.size()) out << line;
    out.close();
    platform = zv::bench::openMachine(root, "DIRUZI");
    run = std::make_unique<zv::Run>(*platform);
    run->settings.InstallationPath = zv::kDefaultInstallationPath;
    run->settings.RegID = "2001";
  }
  ~BenchMachine() { fs::remove_all(root); }
};

BenchMachine& machine() {
  static BenchMachine m;
  return m;
}

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB. It is the process's peak so
// far, so it also holds memory from benchmarks run earlier. Bytes processed is iterations × the
// log file's size.
void reportMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(machine().logHost)));
}

// The baseline: read the file in blocks and count line feeds.
void BM_PlainLineCount(benchmark::State& state) {
  const std::string& path = machine().logHost;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    char buf[1 << 16];
    int64_t lines = 0;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      // memchr searches from p to the end of the bytes just read, and ++p steps past each line
      // feed it finds. A block of 3 line feeds adds 3.
      for (const char* p = buf; (p = static_cast<const char*>(memchr(p, '\n', buf + n - p))); ++p) {
        ++lines;
      }
    }
    ::close(fd);
    benchmark::DoNotOptimize(lines);
  }
  reportMemory(state);
}

void BM_LineMarkAtStart(benchmark::State& state) {
  zv::Run& run = *machine().run;
  for (auto _ : state) {
    // The mark is reset before every call so each iteration starts from the same state.
    run.state.AgentPatchLogMark = 0;
    zv::Create_Data_Log_Files(run);
    benchmark::DoNotOptimize(run.state.AgentPatchLogMark);
  }
  reportMemory(state);
}

void BM_CheckErrorInFileAtEnd(benchmark::State& state) {
  zv::Run& run = *machine().run;
  // The mark is set to 0 once before the loop, and the loop repeats the end-of-run check on the
  // whole file.
  run.state.AgentPatchLogMark = 0;
  for (auto _ : state) zv::CheckErrorInFile(run);
  reportMemory(state);
}

BENCHMARK(BM_PlainLineCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMarkAtStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckErrorInFileAtEnd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
