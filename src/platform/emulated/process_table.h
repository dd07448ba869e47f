#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/emulated/machine_processes.h"
#include "platform/emulated/paths.h"
#include "platform/processes.h"

namespace zv {

// The machine's processes: host processes started for it or carrying its ZOVODAV_MACHINE.
// Children get the machine in ZOVODAV_MACHINE and /dev/null as stdin. Every child this table
// started is reaped once it ends, whether its handle was waited on or closed.
class ProcessTable : public Processes {
 public:
  // `wmiAvailable`: whether the machine's WMI can be bound; unset means it can.
  ProcessTable(const PathMap& paths, std::function<void(int)> setLastError,
               std::function<bool()> wmiAvailable = {});
  // Reaps children that ended; running ones are left running (closing never ends a process).
  ~ProcessTable() override;
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  ProcessHandle start(const std::string& exePath, const std::string& parameters,
                      bool hidden) override;
  long wait(const ProcessHandle& handle, long timeoutMs) override;
  std::vector<std::string> wmiProcessCaptions() override;
  std::optional<std::vector<ProcessEntry>> snapshot() override;
  bool terminate(int64_t pid, unsigned exitCode) override;

 private:
  struct Child;
  struct Reaper;
  struct Handle;

  const PathMap& paths_;
  std::function<void(int)> setLastError_;
  std::function<bool()> wmiAvailable_;
  MachineProcessReader reader_;
  std::shared_ptr<Reaper> reaper_;
};

}  // namespace zv
