#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace zv {

// The Service Control Manager over machine.ini's [Services] and [ServiceFaults]. Every call reads
// the file afresh, and a state change or a used-up fault is written back at once. A service whose
// state word or fault script cannot be read fails every call with 1392 (the file is corrupt),
// and a machine.ini that cannot be read fails them with the host's error, as Windows reports it.
class MachineServices : public Services {
 public:
  // `startType` reads a service's start type from the registry (nullopt when it has none).
  MachineServices(std::string machineIniHost,
                  std::function<std::optional<uint32_t>(const std::string&)> startType,
                  std::function<void(int)> setLastError);

  ServiceHandle openManager(uint32_t access) override;
  ServiceHandle openService(const ServiceHandle& manager, const std::string& name,
                            uint32_t access) override;
  bool enumServicesStatus(const ServiceHandle& manager, uint32_t serviceType, uint32_t serviceState,
                          uint32_t bufferBytes, std::vector<EnumServiceStatus>& services,
                          uint32_t& bytesNeeded) override;
  bool startService(const ServiceHandle& service) override;
  bool controlService(const ServiceHandle& service, uint32_t control,
                      ServiceStatus& status) override;

 private:
  bool fail(int code);

  std::string ini_;
  std::function<std::optional<uint32_t>(const std::string&)> startType_;
  std::function<void(int)> setLastError_;
};

}  // namespace zv
