/*
 * Declares the platform backed by a machine folder on the host. Each accessor returns one part
 * held in the private Parts. The last error is kept here, so every part that reports through
 * setLastError shares this one value.
 */
#pragma once
#include <memory>
#include <string>

#include "platform/emulated/file_layer.h"
#include "platform/emulated/paths.h"
#include "platform/platform.h"

namespace zv {

// A machine folder on this host. `clock` null: the host's clock.
class EmulatedPlatform : public Platform {
 public:
  EmulatedPlatform(const std::string& machineRoot, const std::string& exeHostPath,
                   std::string commandLine, std::unique_ptr<Clock> clock);
  ~EmulatedPlatform() override;

  Files& files() override;
  Registry& registry() override;
  Profiles& profiles() override;
  Clock& clock() override;
  SystemInfo& system() override;
  Processes& processes() override;
  Services& services() override;
  ConfigCipher& configCipher() override;
  Components& components() override;

  std::string programFolder() override;
  std::string imageName() override;
  std::string commandLine() override;
  ProgramVersion version() override;
  std::string shortPath(const std::string& path) override;
  int lastError() override { return lastError_; }
  void setLastError(int code) override { lastError_ = code; }

 private:
  struct Parts;
  PathMap paths_;
  std::string exeHostPath_;
  std::string commandLine_;
  int lastError_ = 0;
  // Declared last, so it is destroyed first, while paths_ and lastError_, which its parts refer
  // to, still exist.
  std::unique_ptr<Parts> parts_;
};

}  // namespace zv
