#pragma once
#include <memory>
#include <string>

#include "platform/emulated/file_layer.h"
#include "platform/emulated/paths.h"
#include "platform/platform.h"

namespace zv {

// The machine folder for this process: ZOVODAV_MACHINE, else the folder above the `drive_<x>`
// component of the executable's path; empty when neither names one.
std::string discoverMachine(const std::string& exeHostPath);

// The running executable's host path (/proc/self/exe).
std::string currentExecutable();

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
  ConfigCipher& configCipher() override;

  std::string programFolder() override;
  std::string imageName() override;
  std::string commandLine() override;
  ProgramVersion version() override;
  std::string shortPath(const std::string& path) override;
  int lastError() override { return lastError_; }
  void setLastError(int code) override { lastError_ = code; }

  const PathMap& paths() const { return paths_; }

 private:
  struct Parts;
  PathMap paths_;
  std::string exeHostPath_;
  std::string commandLine_;
  int lastError_ = 0;
  std::unique_ptr<Parts> parts_;
};

}  // namespace zv
