#include "platform/emulated/machine_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/emulated/ini_text.h"
#include "platform/emulated/service_database.h"
#include "platform/host_fd.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr int kSuccess = 0;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidParameter = 87;
constexpr int kInvalidName = 123;
constexpr int kMoreData = 234;
constexpr int kInvalidServiceControl = 1052;
constexpr int kServiceAlreadyRunning = 1056;
constexpr int kServiceDisabled = 1058;
constexpr int kServiceDoesNotExist = 1060;
constexpr int kServiceCannotAcceptControl = 1061;
constexpr int kServiceNotActive = 1062;
constexpr int kServiceMarkedForDelete = 1072;
constexpr int kFileCorrupt = 1392;

constexpr uint32_t kDisabled = 4;  // SERVICE_DISABLED start type
constexpr size_t kMaxServiceName = 256;

struct Handle : ServiceHandle::State {
  Handle(bool isManager, uint32_t granted, std::string service)
      : manager(isManager), access(granted), name(std::move(service)) {}
  bool manager;
  uint32_t access;
  std::string name;  // as machine.ini spells it
};

const Handle* handleOf(const ServiceHandle& h) { return dynamic_cast<const Handle*>(h.state()); }

const Handle* serviceHandleOf(const ServiceHandle& h) {
  const Handle* handle = handleOf(h);
  return handle != nullptr && !handle->manager ? handle : nullptr;
}

int hostError(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case ENOSPC:
    case EDQUOT:
      return 112;  // ERROR_DISK_FULL
    default:
      return kAccessDenied;
  }
}

// machine.ini's text; a machine without one has no services.
int readDatabase(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Not blocking: a pipe put where machine.ini belongs must not hang the run.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return errno == ENOENT ? kSuccess : hostError(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kAccessDenied;
  return readAllFd(fd.get(), bytes, static_cast<size_t>(st.st_size)) ? kSuccess : kAccessDenied;
}

// The new bytes go beside the old file and are renamed over it: a reader sees the old or the
// new file, never half of one.
int writeDatabase(const std::string& path, const std::string& bytes) {
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.valid()) return hostError(errno);
  const bool ok = writeAllFd(out.get(), bytes) && ::fchmod(out.get(), mode) == 0 &&
                  ::fsync(out.get()) == 0 && out.reset() == 0 &&
                  ::rename(temp.c_str(), path.c_str()) == 0;
  if (ok) return kSuccess;
  const int error = hostError(errno);
  ::unlink(temp.c_str());
  return error;
}

// The service a handle names, as the file now has it: the service may have gone meanwhile.
int currentService(const std::string& text, const Handle& handle, ServiceRecord& out) {
  std::optional<ServiceRecord> service = findService(text, handle.name);
  if (!service) return kServiceMarkedForDelete;
  if (service->state == 0 || !service->faultsReadable) return kFileCorrupt;
  out = std::move(*service);
  return kSuccess;
}

ServiceStatus statusOf(uint32_t state) {
  ServiceStatus s;
  s.serviceType = svc::kWin32OwnProcess;
  s.currentState = state;
  if (state != svc::kStopped && state != svc::kStartPending && state != svc::kStopPending) {
    s.controlsAccepted = svc::kAcceptStop | svc::kAcceptPauseContinue;
  }
  return s;
}

// The access right a control needs and the scripted fault it meets; 0 for an undefined code.
uint32_t rightFor(uint32_t control) {
  if (control == svc::kControlStop) return svc::kServiceStop;
  if (control == svc::kControlPause || control == svc::kControlContinue) {
    return svc::kServicePauseContinue;
  }
  if (control >= 6 && control <= 10) return svc::kServicePauseContinue;
  if (control == svc::kControlInterrogate) return svc::kServiceInterrogate;
  if (control >= 128 && control <= 255) return svc::kServiceUserDefinedControl;
  return 0;
}

std::optional<ServiceOp> faultOpFor(uint32_t control) {
  switch (control) {
    case svc::kControlStop:
      return ServiceOp::Stop;
    case svc::kControlPause:
      return ServiceOp::Pause;
    case svc::kControlContinue:
      return ServiceOp::Continue;
    default:
      return std::nullopt;
  }
}

// What a control does to a service that takes it; 0 when it leaves the state as it is.
uint32_t stateAfter(uint32_t control) {
  switch (control) {
    case svc::kControlStop:
      return svc::kStopped;
    case svc::kControlPause:
      return svc::kPaused;
    case svc::kControlContinue:
      return svc::kRunning;
    default:
      return 0;
  }
}

uint32_t recordBytes(const EnumServiceStatus& s) {
  return svc::kEnumRecordBytes + static_cast<uint32_t>(s.serviceName.size() + 1) +
         static_cast<uint32_t>(s.displayName.size() + 1);
}

// A scripted fault is used up as it fails a call; the count goes back to the file before the
// call reports the failure, so the next attempt sees one fewer.
int useFault(const std::string& ini, const std::string& bytes, const ServiceRecord& service,
             ServiceOp op) {
  const ServiceFault* fault = activeFault(service, op);
  if (fault == nullptr) return kSuccess;
  if (fault->remaining > 0) {
    const int written = writeDatabase(ini, withFaultUsed(bytes, service, *fault));
    if (written != kSuccess) return written;
  }
  return fault->code;
}

}  // namespace

MachineServices::MachineServices(
    std::string machineIniHost,
    std::function<std::optional<uint32_t>(const std::string&)> startType,
    std::function<void(int)> setLastError)
    : ini_(std::move(machineIniHost)),
      startType_(std::move(startType)),
      setLastError_(std::move(setLastError)) {}

bool MachineServices::fail(int code) {
  setLastError_(code);
  return false;
}

ServiceHandle MachineServices::openManager(uint32_t access) {
  std::string bytes;
  const int error = readDatabase(ini_, bytes);
  if (error != kSuccess) {
    fail(error);
    return ServiceHandle();
  }
  return ServiceHandle(std::make_unique<Handle>(true, access, ""));
}

ServiceHandle MachineServices::openService(const ServiceHandle& manager, const std::string& name,
                                           uint32_t access) {
  const Handle* m = handleOf(manager);
  if (m == nullptr || !m->manager) {
    fail(kInvalidHandle);
    return ServiceHandle();
  }
  if (name.empty() || name.size() > kMaxServiceName ||
      name.find_first_of("\\/") != std::string::npos) {
    fail(kInvalidName);
    return ServiceHandle();
  }
  std::string bytes;
  int error = readDatabase(ini_, bytes);
  const std::string text = profileText(bytes);
  std::optional<ServiceRecord> service;
  if (error == kSuccess) {
    service = findService(text, name);
    if (!service) {
      error = kServiceDoesNotExist;
    } else if (service->state == 0 || !service->faultsReadable) {
      error = kFileCorrupt;
    } else {
      error = useFault(ini_, bytes, *service, ServiceOp::Open);
    }
  }
  if (error != kSuccess) {
    fail(error);
    return ServiceHandle();
  }
  return ServiceHandle(std::make_unique<Handle>(false, access, service->name));
}

bool MachineServices::enumServicesStatus(const ServiceHandle& manager, uint32_t serviceType,
                                         uint32_t serviceState, uint32_t bufferBytes,
                                         std::vector<EnumServiceStatus>& services,
                                         uint32_t& bytesNeeded) {
  services.clear();
  bytesNeeded = 0;
  const Handle* m = handleOf(manager);
  if (m == nullptr || !m->manager) return fail(kInvalidHandle);
  if ((m->access & svc::kManagerEnumerateService) == 0) return fail(kAccessDenied);
  constexpr uint32_t kKnownTypes = 0x3F | 0x100;  // drivers, Win32 kinds, interactive
  if (serviceType == 0 || (serviceType & ~kKnownTypes) != 0 || serviceState < svc::kActive ||
      serviceState > svc::kStateAll) {
    return fail(kInvalidParameter);
  }
  std::string bytes;
  const int error = readDatabase(ini_, bytes);
  if (error != kSuccess) return fail(error);

  std::vector<EnumServiceStatus> listed;
  if ((serviceType & svc::kWin32) != 0) {
    for (const ServiceRecord& s : listServices(profileText(bytes))) {
      // A state the manager cannot read is not one it can report.
      if (s.state == 0) continue;
      const bool active = s.state != svc::kStopped;
      if ((serviceState == svc::kActive && !active) || (serviceState == svc::kInactive && active)) {
        continue;
      }
      listed.push_back({s.name, s.name, statusOf(s.state)});
    }
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const EnumServiceStatus& a, const EnumServiceStatus& b) {
                     return toLower(a.serviceName) < toLower(b.serviceName);
                   });

  uint32_t used = 0;
  size_t i = 0;
  for (; i < listed.size() && used + recordBytes(listed[i]) <= bufferBytes; ++i) {
    used += recordBytes(listed[i]);
    services.push_back(listed[i]);
  }
  if (i == listed.size()) return true;
  for (; i < listed.size(); ++i) bytesNeeded += recordBytes(listed[i]);
  return fail(kMoreData);
}

bool MachineServices::startService(const ServiceHandle& serviceHandle) {
  const Handle* h = serviceHandleOf(serviceHandle);
  if (h == nullptr) return fail(kInvalidHandle);
  if ((h->access & svc::kServiceStart) == 0) return fail(kAccessDenied);
  std::string bytes;
  int error = readDatabase(ini_, bytes);
  ServiceRecord service;
  if (error == kSuccess) error = currentService(profileText(bytes), *h, service);
  if (error == kSuccess) error = useFault(ini_, bytes, service, ServiceOp::Start);
  if (error != kSuccess) return fail(error);
  if (startType_(service.name) == kDisabled) return fail(kServiceDisabled);
  if (service.state != svc::kStopped) return fail(kServiceAlreadyRunning);
  error = writeDatabase(ini_, withServiceState(bytes, service, svc::kRunning));
  if (error != kSuccess) return fail(error);
  return true;
}

bool MachineServices::controlService(const ServiceHandle& serviceHandle, uint32_t control,
                                     ServiceStatus& status) {
  const Handle* h = serviceHandleOf(serviceHandle);
  if (h == nullptr) return fail(kInvalidHandle);
  const uint32_t right = rightFor(control);
  if (right == 0) return fail(kInvalidParameter);
  if ((h->access & right) == 0) return fail(kAccessDenied);
  std::string bytes;
  int error = readDatabase(ini_, bytes);
  ServiceRecord service;
  if (error == kSuccess) error = currentService(profileText(bytes), *h, service);
  if (error == kSuccess) {
    if (const std::optional<ServiceOp> op = faultOpFor(control)) {
      error = useFault(ini_, bytes, service, *op);
    }
  }
  if (error != kSuccess) return fail(error);

  status = statusOf(service.state);
  if (service.state == svc::kStopped) return fail(kServiceNotActive);
  if (service.state == svc::kStopPending) return fail(kServiceCannotAcceptControl);
  if (service.state == svc::kStartPending) {
    // A starting service has not said yet which controls it takes.
    return fail(control == svc::kControlStop ? kInvalidServiceControl
                                             : kServiceCannotAcceptControl);
  }
  const uint32_t next = stateAfter(control);
  if (control != svc::kControlInterrogate && next == 0) return fail(kInvalidServiceControl);
  if (next != 0 && next != service.state) {
    error = writeDatabase(ini_, withServiceState(bytes, service, next));
    if (error != kSuccess) return fail(error);
  }
  if (next != 0) status = statusOf(next);
  return true;
}

}  // namespace zv
