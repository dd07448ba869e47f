/*
 * The program's entry point. The arguments go first to runPlatformProgram, which may handle them
 * on its own and supply the exit status. Otherwise a platform is built from the arguments; if that
 * fails, the reason goes to stderr with exit status 2. If it succeeds, Main runs on a Run bound to
 * that platform. A RunEnded leaving Main still exits with 0, while any other exception propagates
 * out of main.
 */
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "run/main_sequence.h"

int main(int argc, char** argv) {
  if (const std::optional<int> status = zv::runPlatformProgram(argc, argv)) return *status;
  std::string problem;
  const std::unique_ptr<zv::Platform> platform =
      zv::makePlatform(zv::PlatformOptions::fromArguments(argc, argv), problem);
  if (!platform) {
    std::fprintf(stderr, "ZOVOdav: %s\n", problem.c_str());
    return 2;
  }
  zv::Run run(*platform);
  try {
    zv::Main(run);
  } catch (const zv::RunEnded&) {
    // The orderly end of every run.
  }
  return 0;
}
