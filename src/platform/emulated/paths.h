#pragma once
// Windows paths on the machine folder: drive_<x>/ is X:\, Z:\ is the host's /. Existing
// components are found without regard to case; new ones keep the case they were given.
#include <string>

namespace zv {

class PathMap {
 public:
  explicit PathMap(std::string machineRoot);

  const std::string& machineRoot() const { return root_; }
  // Raises RuntimeError 76 for a path that is not absolute ("C:\..." or "\\?\"-free UNC).
  std::string toHost(const std::string& windowsPath) const;
  std::string toWindows(const std::string& hostPath) const;

 private:
  std::string root_;
};

// Host path helpers.
bool hostIsFile(const std::string& path);
bool hostIsDir(const std::string& path);

}  // namespace zv
