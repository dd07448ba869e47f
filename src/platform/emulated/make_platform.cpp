/*
 * Builds the emulated platform for a run. It takes the machine folder from the options or
 * discovers it, checks that it is a directory, and maps an optional Windows program path onto the
 * host. It then hands both to EmulatedPlatform along with the command line and clock.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/emulated/builtin_programs.h"
#include "platform/emulated/emulated_platform.h"
#include "platform/emulated/paths.h"
#include "util/errors.h"

namespace zv {

namespace {

// ZOVODAV_MACHINE, else the folder above the last `drive_<x>` component of the executable's
// path; empty when neither names one.
std::string discoverMachine(const std::string& exeHostPath) {
  if (const char* env = std::getenv("ZOVODAV_MACHINE"); env != nullptr && *env != '\0') {
    return env;
  }
  std::string found;
  size_t pos = 0;
  // Every /drive_ match is tried and the last valid one wins, so /m/drive_c/x/drive_d/y gives
  // /m/drive_c/x.
  while ((pos = exeHostPath.find("/drive_", pos)) != std::string::npos) {
    const size_t after = pos + 7;
    if (after < exeHostPath.size() &&
        std::isalpha(static_cast<unsigned char>(exeHostPath[after])) != 0 &&
        (after + 1 == exeHostPath.size() || exeHostPath[after + 1] == '/')) {
      // A drive folder at the host root leaves / as the machine.
      found = pos == 0 ? "/" : exeHostPath.substr(0, pos);
    }
    pos = after;
  }
  return found;
}

}  // namespace

std::unique_ptr<Platform> makePlatform(PlatformOptions options, std::string& problem) {
  const std::string running = currentExecutable();
  // An explicit machine option skips both the variable and the path search.
  const std::string machine = options.machine.empty() ? discoverMachine(running) : options.machine;
  if (machine.empty()) {
    problem =
        "no machine: set ZOVODAV_MACHINE or run the program from a drive_<letter> folder of a "
        "machine";
    return nullptr;
  }
  struct stat st {};
  if (::stat(machine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    problem = "the machine folder " + machine + " does not exist";
    return nullptr;
  }
  // Without programPath, the host executable itself is the program.
  std::string exe = running;
  if (!options.programPath.empty()) {
    try {
      exe = PathMap(machine).toHost(options.programPath);
    } catch (const RuntimeError&) {
      problem = "the program path " + options.programPath + " is not a Windows path";
      return nullptr;
    }
  }
  return std::make_unique<EmulatedPlatform>(machine, exe, std::move(options.commandLine),
                                            std::move(options.clock));
}

}  // namespace zv
