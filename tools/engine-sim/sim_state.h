#pragma once
// What engine-sim remembers between its starts in one machine: how often each kind of start
// happened and which updates it installed.
#include <map>
#include <string>

#include "platform/files.h"

namespace sim {

class SimState {
 public:
  enum class Installed { No, Done, AwaitingReboot };

  // An absent file is a machine engine-sim never ran in.
  static SimState load(zv::Files& files, const std::string& windowsPath);
  // Replaced whole, so a killed engine never leaves half a file.
  void save() const;

  // Counts one more start of `kind` and returns its number (1 for the first).
  int countStart(const std::string& kind);
  Installed installed(const std::string& updateId) const;
  void markInstalled(const std::string& updateId, bool awaitingReboot);
  // The machine restarted: nothing waits for a reboot any more.
  void clearPendingReboots();

 private:
  zv::Files* files_ = nullptr;
  std::string path_;
  std::map<std::string, int> starts_;
  std::map<std::string, Installed> installed_;
};

}  // namespace sim
