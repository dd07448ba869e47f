#pragma once
// Creating an emulated machine: what `zovodav-machine init` and the tests start from.
#include <string>

namespace zv {

struct MachineOptions {
  std::string architecture = "x64";  // x64 | x86
  std::string regId = "2001";
  std::string siteId = "301";
  std::string memberId = "401";
  std::string type = "1";
};

// Where things are on a new machine.
inline constexpr char kDefaultInstallationPath[] = "C:\\Program Files\\VAZIDA\\Agent\\";
inline constexpr char kDefaultProgramFolder[] =
    "C:\\Program Files\\VAZIDA\\Agent\\BaseComponents\\PatchManagement";

bool isEmptyFolder(const std::string& hostPath);

// Lays out a new machine in `root` (created when missing). False and a reason on failure.
bool createMachine(const std::string& root, const MachineOptions& options, std::string& error);

}  // namespace zv
