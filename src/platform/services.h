#pragma once
// The local machine's Service Control Manager: OpenSCManager, OpenService, EnumServicesStatusA,
// StartService, ControlService and CloseServiceHandle. A failing call sets the last OS error as
// GetLastError would report it (1060 unknown service, 1056 already running, 1062 not started,
// 5 access denied, ...).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zv {

namespace svc {
// dwServiceType
constexpr uint32_t kWin32OwnProcess = 0x10;
constexpr uint32_t kWin32ShareProcess = 0x20;
constexpr uint32_t kWin32 = 0x30;

// dwServiceState of an enumeration
constexpr uint32_t kActive = 1;
constexpr uint32_t kInactive = 2;
constexpr uint32_t kStateAll = 3;

// SERVICE_STATUS.dwCurrentState
constexpr uint32_t kStopped = 1;
constexpr uint32_t kStartPending = 2;
constexpr uint32_t kStopPending = 3;
constexpr uint32_t kRunning = 4;
constexpr uint32_t kContinuePending = 5;
constexpr uint32_t kPausePending = 6;
constexpr uint32_t kPaused = 7;

// ControlService codes
constexpr uint32_t kControlStop = 1;
constexpr uint32_t kControlPause = 2;
constexpr uint32_t kControlContinue = 3;
constexpr uint32_t kControlInterrogate = 4;

// SERVICE_STATUS.dwControlsAccepted
constexpr uint32_t kAcceptStop = 0x01;
constexpr uint32_t kAcceptPauseContinue = 0x02;

// Access rights of the manager
constexpr uint32_t kManagerConnect = 0x0001;
constexpr uint32_t kManagerEnumerateService = 0x0004;
// Access rights of a service
constexpr uint32_t kServiceStart = 0x0010;
constexpr uint32_t kServiceStop = 0x0020;
constexpr uint32_t kServicePauseContinue = 0x0040;
constexpr uint32_t kServiceInterrogate = 0x0080;
constexpr uint32_t kServiceUserDefinedControl = 0x0100;

// sizeof(ENUM_SERVICE_STATUSA) in a 32-bit process: two string pointers and SERVICE_STATUS.
constexpr uint32_t kEnumRecordBytes = 36;
}  // namespace svc

struct ServiceStatus {
  uint32_t serviceType = 0;
  uint32_t currentState = 0;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
};

// One ENUM_SERVICE_STATUSA record.
struct EnumServiceStatus {
  std::string serviceName;
  std::string displayName;
  ServiceStatus status;
};

// An SC_HANDLE of the manager or of one service, closed (CloseServiceHandle) when its owner goes;
// it moves, never copies. Closing does not stop or otherwise touch the service. What it refers to
// is the backend's.
class ServiceHandle {
 public:
  class State {
   public:
    virtual ~State() = default;
  };

  ServiceHandle() = default;
  explicit ServiceHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}

  bool isOpen() const { return state_ != nullptr; }
  State* state() const { return state_.get(); }
  void close() { state_.reset(); }

 private:
  std::unique_ptr<State> state_;
};

class Services {
 public:
  virtual ~Services() = default;

  // OpenSCManager(NULL, NULL, access): the local machine's manager; not open on failure.
  virtual ServiceHandle openManager(uint32_t access) = 0;
  // OpenService; the name is the service's key name, compared without regard to case. Not open
  // on failure: 1060 for a name the manager does not know, 6 for a handle that is not a manager's.
  virtual ServiceHandle openService(const ServiceHandle& manager, const std::string& name,
                                    uint32_t access) = 0;
  // EnumServicesStatusA into a buffer of `bufferBytes` bytes, `services` receiving the records
  // that fit. TRUE when all fit; FALSE with 234 (ERROR_MORE_DATA) and `bytesNeeded` covering the
  // rest when not, so a call with no buffer learns the size. Needs
  // SC_MANAGER_ENUMERATE_SERVICE on the manager (5 without).
  virtual bool enumServicesStatus(const ServiceHandle& manager, uint32_t serviceType,
                                  uint32_t serviceState, uint32_t bufferBytes,
                                  std::vector<EnumServiceStatus>& services,
                                  uint32_t& bytesNeeded) = 0;
  // StartService with no arguments: 1056 when the service is not stopped, 1058 when disabled.
  virtual bool startService(const ServiceHandle& service) = 0;
  // ControlService; `status` gets the service's status after the control (also for 1052, 1061
  // and 1062). 1062 when the service is stopped.
  virtual bool controlService(const ServiceHandle& service, uint32_t control,
                              ServiceStatus& status) = 0;
};

}  // namespace zv
