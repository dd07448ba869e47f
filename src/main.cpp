#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/emulated/emulated_platform.h"
#include "platform/errors.h"
#include "run/main_sequence.h"

int main(int argc, char** argv) {
  const std::string exe = zv::currentExecutable();
  const std::string machine = zv::discoverMachine(exe);
  if (machine.empty()) {
    std::fprintf(stderr,
                 "ZOVOdav: no machine: set ZOVODAV_MACHINE or run the program from a "
                 "drive_<letter> folder of a machine\n");
    return 2;
  }
  struct stat st {};
  if (::stat(machine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "ZOVOdav: the machine folder %s does not exist\n", machine.c_str());
    return 2;
  }
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  zv::EmulatedPlatform platform(machine, exe, commandLine, std::make_unique<zv::SystemClock>());
  zv::Run run(platform);
  try {
    zv::Main(run);
  } catch (const zv::RunEnded&) {
    // The orderly end of every run.
  }
  return 0;
}
