#pragma once
// What engine-sim remembers between its starts in one machine: how often each kind of start
// happened and which updates it installed.
#include <map>
#include <string>

namespace sim {

class SimState {
 public:
  enum class Installed { No, Done, AwaitingReboot };

  // An absent or unreadable file is a machine engine-sim never ran in.
  static SimState load(const std::string& hostPath);
  // Written whole and renamed into place, so a killed engine never leaves half a file.
  void save() const;

  // Counts one more start of `kind` and returns its number (1 for the first).
  int countStart(const std::string& kind);
  Installed installed(const std::string& updateId) const;
  void markInstalled(const std::string& updateId, bool awaitingReboot);
  // The machine restarted: nothing waits for a reboot any more.
  void clearPendingReboots();

 private:
  std::string path_;
  std::map<std::string, int> starts_;
  std::map<std::string, Installed> installed_;
};

}  // namespace sim
