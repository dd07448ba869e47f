#pragma once
// A machine's platform with some of its parts replaced for a test: a clock or a process list
// of the test's own, everything else the machine's.
#include <string>

#include "platform/platform.h"

namespace zv::test {

class PlatformOverlay : public Platform {
 public:
  // Null parts are the base's.
  explicit PlatformOverlay(Platform& base, Clock* clock = nullptr, Processes* processes = nullptr)
      : base_(base), clock_(clock), processes_(processes) {}
  Files& files() override { return base_.files(); }
  Registry& registry() override { return base_.registry(); }
  Profiles& profiles() override { return base_.profiles(); }
  Clock& clock() override { return clock_ != nullptr ? *clock_ : base_.clock(); }
  SystemInfo& system() override { return base_.system(); }
  Processes& processes() override {
    return processes_ != nullptr ? *processes_ : base_.processes();
  }
  Services& services() override { return base_.services(); }
  ConfigCipher& configCipher() override { return base_.configCipher(); }
  Components& components() override { return base_.components(); }
  std::string programFolder() override { return base_.programFolder(); }
  std::string imageName() override { return base_.imageName(); }
  std::string commandLine() override { return base_.commandLine(); }
  ProgramVersion version() override { return base_.version(); }
  std::string shortPath(const std::string& path) override { return base_.shortPath(path); }
  int lastError() override { return base_.lastError(); }
  void setLastError(int code) override { base_.setLastError(code); }

 private:
  Platform& base_;
  Clock* clock_;
  Processes* processes_;
};

}  // namespace zv::test
