// The registry store on a large registry.reg: a fresh store loads the file, changes one value
// and saves it, against a plain read and rewrite of the same file. Three files: 100,000 keys
// under one parent, the same keys spread over 400 parents, and a 100 MB file shaped like a real
// machine's HKLM\SOFTWARE export (nested keys with strings, DWORDs and hex data).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVODAV_BUILD_BENCH=ON
//   cmake --build build-bench --target registry_store_bench
//   build-bench/registry_store_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/emulated/atomic_file.h"
#include "platform/emulated/host_fd.h"
#include "platform/emulated/registry_store.h"

namespace {

namespace fs = std::filesystem;

enum Shape { kSiblings, kSpread, kExport };
const char* const kShapeNames[] = {"100k siblings", "100k keys over 400 parents", "100 MB export"};
constexpr int kKeys = 100000;
constexpr int kParents = 400;
constexpr size_t kExportBytes = 100u << 20;

std::string hexBytes(std::mt19937& rng, int count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < count; ++i) {
    const unsigned b = rng() & 0xFF;
    if (i > 0) out += ',';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void writeKey(std::ofstream& out, const std::string& path, std::mt19937& rng, bool rich) {
  out << "\r\n[HKEY_LOCAL_MACHINE\\" << path << "]\r\n";
  out << "\"DisplayName\"=\"" << path.substr(path.rfind('\\') + 1) << "\"\r\n";
  char dword[16];
  std::snprintf(dword, sizeof dword, "%08x", static_cast<unsigned>(rng() & 0xFFFF));
  out << "\"Version\"=dword:" << dword << "\r\n";
  if (rich) {
    out << "\"InstallLocation\"=\"C:\\\\Program Files\\\\Vendor " << rng() % 1000 << "\"\r\n";
    out << "\"Blob\"=hex:" << hexBytes(rng, 24) << "\r\n";
  }
}

struct BenchFile {
  std::string folder;
  std::string file;
  std::string changedKey;

  explicit BenchFile(Shape shape) {
    folder = (fs::temp_directory_path() / ("zv-bench-registry-" + std::to_string(shape))).string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    file = folder + "/registry.reg";
    std::ofstream out(file, std::ios::binary);
    out << "REGEDIT4\r\n";
    std::mt19937 rng(11);
    if (shape == kSiblings || shape == kSpread) {
      for (int i = 0; i < kKeys; ++i) {
        const std::string parent =
            shape == kSiblings ? "SOFTWARE\\Big" : "SOFTWARE\\P" + std::to_string(i % kParents);
        writeKey(out, parent + "\\K" + std::to_string(i), rng, false);
      }
      changedKey = shape == kSiblings ? "SOFTWARE\\Big\\K77777" : "SOFTWARE\\P177\\K77777";
    } else {
      // Vendors, their products, and a few levels below each, as an export of SOFTWARE has.
      for (int vendor = 0; static_cast<size_t>(out.tellp()) < kExportBytes; ++vendor) {
        const std::string v = "SOFTWARE\\Vendor" + std::to_string(vendor);
        for (int product = 0; product < 20; ++product) {
          const std::string p = v + "\\Product" + std::to_string(product);
          writeKey(out, p, rng, true);
          for (int sub = 0; sub < 10; ++sub) {
            writeKey(out, p + "\\Settings\\Group" + std::to_string(sub), rng, true);
          }
        }
      }
      changedKey = "SOFTWARE\\Vendor7\\Product3\\Settings\\Group5";
    }
    out << "\r\n";
  }
  ~BenchFile() { fs::remove_all(folder); }
};

BenchFile& benchFile(benchmark::State& state) {
  static std::map<int, std::unique_ptr<BenchFile>> files;
  const auto shape = static_cast<Shape>(state.range(0));
  auto& f = files[shape];
  if (!f) f = std::make_unique<BenchFile>(shape);
  state.SetLabel(kShapeNames[shape]);
  state.counters["MB"] = static_cast<double>(fs::file_size(f->file)) / (1 << 20);
  return *f;
}

// A run's worth: a new store reads the file, one value changes, the file is saved.
void BM_LoadChangeSave(benchmark::State& state) {
  BenchFile& f = benchFile(state);
  uint32_t n = 0;
  for (auto _ : state) {
    zv::RegistryStore store(f.file, false);
    zv::RegKey key;
    if (store.openKey(zv::Hive::LocalMachine, f.changedKey, 0, key) != 0 ||
        store.setValue(key, "Version", zv::RegValue::dword(++n)) != 0) {
      state.SkipWithError("the change failed");
      break;
    }
  }
}

// The baseline: the same file read whole and written back in place of itself.
void BM_PlainReadAndWrite(benchmark::State& state) {
  BenchFile& f = benchFile(state);
  for (auto _ : state) {
    zv::UniqueFd in(::open(f.file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string bytes;
    if (!in.valid() || !zv::readAllFd(in.get(), bytes) ||
        zv::replaceFileAtomically(f.file, bytes) != 0) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
}

BENCHMARK(BM_PlainReadAndWrite)->DenseRange(kSiblings, kExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChangeSave)->DenseRange(kSiblings, kExport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
