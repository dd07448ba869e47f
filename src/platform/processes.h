#pragma once
// Processes of the machine: ShellExecuteEx / CreateProcess, WaitForSingleObject, the WMI
// Win32_Process list, the toolhelp snapshot and TerminateProcess.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv {

namespace wait {
constexpr long kObject0 = 0;
constexpr long kTimeout = 258;
constexpr long kFailed = -1;
constexpr long kInfinite = -1;  // as a time-out argument
}  // namespace wait

struct ProcessEntry {
  int64_t pid = 0;
  std::string imageName;  // "DIRUzi.exe"; "[System Process]" for the idle entry
};

// A started process's handle (HANDLE), closed when its owner goes; it moves, never copies. An
// empty one is a NULL hProcess. Closing does not end the process.
class ProcessHandle {
 public:
  class State {
   public:
    virtual ~State() = default;
  };

  ProcessHandle() = default;
  explicit ProcessHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  State* state() const { return state_.get(); }
  // CloseHandle.
  void close() { state_.reset(); }

 private:
  std::unique_ptr<State> state_;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Starts the executable at a Windows path with a Windows parameter text. Returns an empty
  // handle and sets the last OS error when nothing could be started.
  virtual ProcessHandle start(const std::string& exePath, const std::string& parameters,
                              bool hidden) = 0;
  // WaitForSingleObject: 0 ended, 258 time-out, -1 failed (an empty handle, or not one of
  // these processes); timeoutMs -1 waits for ever.
  virtual long wait(const ProcessHandle& handle, long timeoutMs) = 0;
  // Win32_Process Caption of every process of the machine.
  virtual std::vector<std::string> wmiProcessCaptions() = 0;
  // CreateToolhelp32Snapshot order: the idle "[System Process]" entry first. nullopt, with the
  // last OS error set, when no snapshot can be taken (INVALID_HANDLE_VALUE).
  virtual std::optional<std::vector<ProcessEntry>> snapshot() = 0;
  // OpenProcess(PROCESS_TERMINATE) + TerminateProcess; false when it cannot be ended.
  virtual bool terminate(int64_t pid, unsigned exitCode) = 0;
};

}  // namespace zv
