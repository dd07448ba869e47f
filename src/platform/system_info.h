#pragma once
// System facts: GetNativeSystemInfo, IsWow64Process, GetSystemDirectory, GetVersionEx and the
// WMI classes the program queries.
#include <optional>
#include <string>
#include <vector>

namespace zv {

enum class Architecture { X64, X86, Itanium, Unknown };

struct VersionInfo {
  int platformId = 2;
  int major = 0;
  int minor = 0;
  int productType = 1;
  int servicePackMajor = 0;
};

// One Win32_OperatingSystem instance.
struct WmiOperatingSystem {
  std::string caption;
  std::optional<std::string> csdVersion;  // nullopt is Null
  std::string servicePackMajorVersion;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  virtual Architecture architecture() = 0;
  // The program is the 32-bit program it always was: WOW64 on a 64-bit machine.
  virtual bool isWow64() = 0;
  virtual std::string windowsDirectory() = 0;
  virtual std::string systemDirectory() = 0;
  // GetVersionEx; false when the version information cannot be had.
  virtual bool versionInfo(VersionInfo& out) = 0;
  // GetObject("winmgmts:").InstancesOf("Win32_OperatingSystem"); raises when WMI cannot be bound.
  virtual std::vector<WmiOperatingSystem> wmiOperatingSystems() = 0;
};

}  // namespace zv
