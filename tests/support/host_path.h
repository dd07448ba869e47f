#pragma once
// Where a Windows path on drive C of a test machine lies on the host, spelled as given.
#include <string>

namespace zv::test {

inline std::string hostPathOnDriveC(const std::string& machineRoot,
                                    const std::string& windowsPath) {
  std::string rest = windowsPath.substr(2);  // after "C:"
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return machineRoot + "/drive_c" + rest;
}

}  // namespace zv::test
