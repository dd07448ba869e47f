#pragma once
// Invariant checks of the fuzz targets. Unlike assert() they stay on in release builds, and they
// abort: libFuzzer keeps the input as a crash, and a replay test fails.
#include <cstdio>
#include <cstdlib>

namespace zv::fuzz {

[[noreturn]] inline void invariantBroken(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace zv::fuzz

#define ZV_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::zv::fuzz::invariantBroken(__FILE__, __LINE__, #condition))
