#pragma once
// The backends the contract suites run against. Each gives a fresh machine, reached only
// through makePlatform, as a new agent machine has it: x64, C:\Windows, the agent installed.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/emulated/machine_setup.h"
#include "platform/platform.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace zv::test {

class EmulatedBackend {
 public:
  EmulatedBackend() : folder_("zv-contract") {
    std::string error;
    if (!createMachine(folder_.path(), MachineOptions{}, error)) throw std::runtime_error(error);
    PlatformOptions options;
    options.machine = folder_.path();
    options.programPath = std::string(kDefaultProgramFolder) + "\\ZOVOdav.exe";
    options.commandLine = "AUTODEPLOY";
    options.clock = std::make_unique<FakeClock>(DateTime{2026, 3, 2, 10, 0, 0});
    std::string problem;
    platform_ = makePlatform(std::move(options), problem);
    if (!platform_) throw std::runtime_error(problem);
  }

  Platform& os() { return *platform_; }

 private:
  TempFolder folder_;
  std::unique_ptr<Platform> platform_;
};

using Backends = ::testing::Types<EmulatedBackend>;

// The VB error number `fn` raises; 0 when it returns.
template <typename Fn>
int raised(Fn fn) {
  try {
    fn();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace zv::test
