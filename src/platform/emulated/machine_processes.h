#pragma once
// The host processes that belong to one machine, as /proc shows them: those whose environment
// names the machine in ZOVODAV_MACHINE and those whose executable (or script) lies inside it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv {

struct MachineProcess {
  int64_t pid = 0;
  uint64_t startTicks = 0;  // /proc/<pid>/stat field 22
  std::string imageName;    // the file it was started from; a script's own name, not its shell's
};

class MachineProcessReader {
 public:
  explicit MachineProcessReader(const std::string& machineRoot);

  // Every process of the machine in creation order (start time, then pid); nullopt when /proc
  // cannot be listed. Processes whose environment cannot be read are not the machine's.
  std::optional<std::vector<MachineProcess>> list() const;
  // The process `pid` when it is alive and belongs to the machine.
  std::optional<MachineProcess> find(int64_t pid) const;

 private:
  bool namesMachine(const std::string& value) const;
  bool insideMachine(const std::string& hostPath) const;

  std::string root_;
  std::string canonicalRoot_;
};

}  // namespace zv
