#pragma once
// The platform a benchmark's run sees on a machine laid out in a host folder.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/emulated/machine_setup.h"
#include "platform/platform.h"

namespace zv::bench {

// A new machine in the temporary folder `name`, whatever an earlier run left there.
inline std::string freshMachine(const std::string& name) {
  const std::string root = (std::filesystem::temp_directory_path() / name).string();
  std::filesystem::remove_all(root);
  std::string error;
  if (!createMachine(root, MachineOptions{}, error)) throw std::runtime_error(error);
  return root;
}

inline std::unique_ptr<Platform> openMachine(const std::string& root, const std::string& command) {
  PlatformOptions options;
  options.machine = root;
  options.programPath = std::string(kDefaultProgramFolder) + "\\ZOVOdav.exe";
  options.commandLine = command;
  std::string problem;
  std::unique_ptr<Platform> platform = makePlatform(std::move(options), problem);
  if (!platform) throw std::runtime_error(problem);
  return platform;
}

}  // namespace zv::bench
