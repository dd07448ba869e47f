#pragma once
// The machine's services as machine.ini lists them: [Services] gives each service's state word,
// [ServiceFaults] the failures scripted for it ("start:1053*2,open:5"). Pure functions over the
// file's bytes; a change keeps every other byte of the file, comments after a value included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class ServiceOp { Open, Start, Stop, Pause, Continue };

struct ServiceFault {
  ServiceOp op = ServiceOp::Start;
  int code = 0;
  int remaining = -1;  // attempts it still fails; -1 every attempt
  // Where the item stands in the [ServiceFaults] value, to write its count back.
  size_t begin = 0;
  size_t end = 0;
};

struct ServiceRecord {
  std::string name;    // as machine.ini spells it
  uint32_t state = 0;  // SERVICE_STATUS.dwCurrentState; 0 when the word is not a state
  std::vector<ServiceFault> faults;
  bool faultsReadable = true;
};

// "running" for 4; nullptr outside 1 to 7.
const char* serviceStateWord(uint32_t state);

// Every service in [Services], in file order; of names that differ only in case, the first.
std::vector<ServiceRecord> listServices(std::string_view text);
std::optional<ServiceRecord> findService(std::string_view text, std::string_view name);

// The first fault of `op` with attempts left.
const ServiceFault* activeFault(const ServiceRecord& service, ServiceOp op);

// The file's bytes with the service's state word replaced.
std::string withServiceState(const std::string& bytes, const ServiceRecord& service,
                             uint32_t state);
// The file's bytes with one attempt of a counted fault used up; a fault with none left goes.
std::string withFaultUsed(const std::string& bytes, const ServiceRecord& service,
                          const ServiceFault& fault);

}  // namespace zv
