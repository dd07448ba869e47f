#pragma once
// What the tests of zovodav-machine's views share: the tool, the machine's platform opened
// beside it, and the machine folder's files to show that a refused command changed nothing.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/platform.h"

namespace zv::e2e {

inline RunResult machineTool(const Machine& m, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {std::string(ZOVODAV_BINARY_DIR) + "/zovodav-machine"};
  for (const std::string& a : args) argv.push_back(a == "@" ? m.root() : a);
  return runProcess(argv);
}

// The machine as the program opens it.
inline std::unique_ptr<Platform> openPlatform(const Machine& m) {
  PlatformOptions options;
  options.machine = m.root();
  std::string problem;
  return makePlatform(std::move(options), problem);
}

inline std::optional<RegValue> readValue(Platform& os, Hive hive, const std::string& path,
                                         const std::string& name, uint32_t sam) {
  RegKey key;
  RegValue value;
  if (os.registry().openKey(hive, path, sam, key) != reg::kSuccess ||
      os.registry().queryValue(key, name, value) != reg::kSuccess) {
    return std::nullopt;
  }
  return value;
}

inline void writeValue(Platform& os, Hive hive, const std::string& path, const std::string& name,
                       const RegValue& value, uint32_t sam = reg::kWow64_64Key) {
  RegKey key;
  if (os.registry().createKey(hive, path, sam, key) != reg::kSuccess ||
      os.registry().setValue(key, name, value) != reg::kSuccess) {
    throw std::runtime_error("cannot write " + path + "\\" + name);
  }
}

// Every file below the machine folder with its size and a hash of its bytes (short enough
// for a failure to show which file changed).
inline std::map<std::string, std::string> folderFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = readFile(entry.path().string());
    files[entry.path().string()] =
        std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

}  // namespace zv::e2e
