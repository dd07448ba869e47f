#pragma once
// A fresh emulated machine in a temporary folder, made as `zovodav-machine init` makes one,
// with the agent installed, a fake clock and a Run whose activity log is open.
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/run_state.h"
#include "support/fake_clock.h"

namespace zv::test {

class TempMachine {
 public:
  // `command` is the run's command word (selects the log file); the clock starts at `now`.
  explicit TempMachine(DateTime now = makeTime(2026, 3, 2, 10, 0, 0),
                       const std::string& command = "AUTODEPLOY");
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  static DateTime makeTime(int y, int mo, int d, int h, int mi, int s);

  Run& run();
  Platform& os();
  FakeClock& clock();
  const std::string& root() const;  // host folder of the machine
  // The host path of a Windows path on drive C, spelled as given.
  std::string hostPath(const std::string& windowsPath) const;

  // The program folder (<installation>BaseComponents\PatchManagement, no trailing "\") and
  // the agent's installation folder (C:\Program Files\VAZIDA\Agent\), as Windows paths.
  std::string programFolder();
  std::string installationPath();

  // Records of the run's log after the header, each split at TAB.
  std::vector<std::vector<std::string>> logRecords();
  std::string logText();

  // Components created by name come from `components` from now on.
  void useComponents(Components& components);

  void writeFile(const std::string& windowsPath, const std::string& bytes);
  std::string readFile(const std::string& windowsPath);
  bool exists(const std::string& windowsPath);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::test
