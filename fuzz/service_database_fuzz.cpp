// machine.ini's services and scripted faults: any bytes are read without harm, and a state change
// or a used-up fault changes that one thing and nothing else the manager reads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "platform/emulated/ini_text.h"
#include "platform/emulated/service_database.h"
#include "util/text.h"

namespace {

// Each check reads the whole text again; a few services show every rule.
constexpr size_t kMaxServices = 6;

using FaultView = std::tuple<zv::ServiceOp, int, int>;
struct ServiceView {
  std::string name;
  uint32_t state;
  bool faultsReadable;
  std::vector<FaultView> faults;
  bool operator==(const ServiceView& o) const {
    return zv::equalsNoCase(name, o.name) && state == o.state &&
           faultsReadable == o.faultsReadable && faults == o.faults;
  }
};

ServiceView viewOf(const zv::ServiceRecord& s) {
  ServiceView v{s.name, s.state, s.faultsReadable, {}};
  for (const zv::ServiceFault& f : s.faults) v.faults.emplace_back(f.op, f.code, f.remaining);
  return v;
}

std::vector<ServiceView> viewsOf(const std::string& bytes) {
  std::vector<ServiceView> views;
  for (const zv::ServiceRecord& s : zv::listServices(zv::profileText(bytes))) {
    views.push_back(viewOf(s));
  }
  return views;
}

void checkStateChange(const std::string& bytes, const std::vector<ServiceView>& before,
                      size_t index, const zv::ServiceRecord& service) {
  const uint32_t next = service.state % 7 + 1;
  std::vector<ServiceView> expected = before;
  expected[index].state = next;
  ZV_FUZZ_CHECK(viewsOf(zv::withServiceState(bytes, service, next)) == expected);
}

void checkFaultUsed(const std::string& bytes, const std::vector<ServiceView>& before, size_t index,
                    const zv::ServiceRecord& service) {
  for (size_t f = 0; f < service.faults.size(); ++f) {
    const zv::ServiceFault& fault = service.faults[f];
    if (fault.remaining <= 0 || zv::activeFault(service, fault.op) != &fault) continue;
    std::vector<ServiceView> expected = before;
    std::vector<FaultView>& faults = expected[index].faults;
    if (fault.remaining == 1) {
      faults.erase(faults.begin() + static_cast<std::ptrdiff_t>(f));
    } else {
      std::get<2>(faults[f]) = fault.remaining - 1;
    }
    ZV_FUZZ_CHECK(viewsOf(zv::withFaultUsed(bytes, service, fault)) == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = zv::profileText(bytes);
  const std::vector<zv::ServiceRecord> services = zv::listServices(text);
  const std::vector<ServiceView> before = viewsOf(bytes);
  for (size_t i = 0; i < services.size() && i < kMaxServices; ++i) {
    const zv::ServiceRecord& service = services[i];
    const std::optional<zv::ServiceRecord> found = zv::findService(text, service.name);
    ZV_FUZZ_CHECK(found.has_value() && viewOf(*found) == before[i]);
    const char* word = zv::serviceStateWord(service.state);
    ZV_FUZZ_CHECK((word == nullptr) == (service.state == 0));
    checkStateChange(bytes, before, i, service);
    if (service.faultsReadable) checkFaultUsed(bytes, before, i, service);
  }
  return 0;
}
