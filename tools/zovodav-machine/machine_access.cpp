/*
 * Helpers shared by the reg, ini, ps and service commands: opening a machine folder as a
 * zv::Platform, a yes/no prompt, recognising full Windows paths and spotting help switches.
 * openMachine prints its own stderr line, so callers only return 1 on nullptr.
 */
#include "machine_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include "platform/emulated/machine_setup.h"
#include "util/text.h"

namespace zvm {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::unique_ptr<zv::Platform> openMachine(const std::string& command, const std::string& machine) {
  struct stat st {};
  // An empty name is refused before stat is called; anything that is not an existing directory
  // gets the "no machine folder" message.
  if (machine.empty() || ::stat(machine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "zovodav-machine %s: no machine folder '%s'\n", command.c_str(),
                 machine.c_str());
    return nullptr;
  }
  // A mistyped folder that happens to exist must not grow a registry.
  if (!exists(machine + "/machine.ini") && !exists(machine + "/registry.reg")) {
    std::fprintf(stderr, "zovodav-machine %s: '%s' is not a machine folder (no machine.ini)\n",
                 command.c_str(), machine.c_str());
    return nullptr;
  }
  zv::PlatformOptions options;
  options.machine = machine;
  // The platform is opened for ZOVOdav.exe in the default program folder, so paths and registry
  // views follow that program's setup.
  options.programPath = std::string(zv::kDefaultProgramFolder) + "\\ZOVOdav.exe";
  std::string problem;
  std::unique_ptr<zv::Platform> platform = zv::makePlatform(std::move(options), problem);
  if (!platform) std::fprintf(stderr, "zovodav-machine %s: %s\n", command.c_str(), problem.c_str());
  return platform;
}

bool confirm(const std::string& question) {
  std::fputs(question.c_str(), stdout);
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::fputs("\n", stdout);
    return false;
  }
  // A trailing CR is dropped so input with CR LF line ends, such as "yes\r", still counts as yes.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return zv::equalsNoCase(answer, "y") || zv::equalsNoCase(answer, "yes");
}

bool isFullWindowsPath(const std::string& path) {
  // A drive path needs ':' at index 1 and '\' at index 2, so "C:\x" is full but "C:x" and "C:/x"
  // are not. Any name starting with two backslashes counts as a UNC path.
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || zv::startsWith(path, "\\\\");
}

bool wantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    // Only "/h" is compared without case, so "/H" matches it; the other switches must match
    // exactly.
    return a == "--help" || a == "-h" || a == "-H" || a == "/?" || a == "-?" ||
           zv::equalsNoCase(a, "/h");
  });
}

}  // namespace zvm
