#pragma once
// Processes of the machine: ShellExecuteEx / CreateProcess, WaitForSingleObject, the WMI
// Win32_Process list, the toolhelp snapshot and TerminateProcess.
#include <cstdint>
#include <string>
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

// A started process; 0 is no process (a NULL hProcess). Closing does not end the process.
using ProcessHandle = int64_t;

class Processes {
 public:
  virtual ~Processes() = default;

  // Starts the executable at a Windows path with a Windows parameter text. Returns 0 and sets
  // the last OS error when nothing could be started.
  virtual ProcessHandle start(const std::string& exePath, const std::string& parameters,
                              bool hidden) = 0;
  // WaitForSingleObject: 0 ended, 258 time-out, -1 failed; timeoutMs -1 waits for ever.
  virtual long wait(ProcessHandle handle, long timeoutMs) = 0;
  // CloseHandle.
  virtual void close(ProcessHandle handle) = 0;
  // Win32_Process Caption of every process of the machine.
  virtual std::vector<std::string> wmiProcessCaptions() = 0;
  // CreateToolhelp32Snapshot order: the idle "[System Process]" entry first.
  virtual std::vector<ProcessEntry> snapshot() = 0;
  // OpenProcess(PROCESS_TERMINATE) + TerminateProcess; false when it cannot be ended.
  virtual bool terminate(int64_t pid, unsigned exitCode) = 0;
};

}  // namespace zv
