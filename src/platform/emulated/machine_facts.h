#pragma once
#include <string>

#include "platform/profile.h"
#include "platform/system_info.h"

namespace zv {

// System and WMI facts from the machine's machine.ini ([System], [WMI]).
class MachineFacts : public SystemInfo {
 public:
  MachineFacts(Profiles& profiles, std::string machineIni);

  Architecture architecture() override;
  bool isWow64() override;
  std::string windowsDirectory() override;
  std::string systemDirectory() override;
  bool versionInfo(VersionInfo& out) override;
  std::vector<WmiOperatingSystem> wmiOperatingSystems() override;
  // [WMI] Available: 0 makes every WMI query fail.
  bool wmiAvailable();

 private:
  std::optional<std::string> read(const std::string& section, const std::string& key);
  std::string readOr(const std::string& section, const std::string& key, const std::string& def);
  int readInt(const std::string& section, const std::string& key, int def);

  Profiles& profiles_;
  std::string ini_;
};

}  // namespace zv
