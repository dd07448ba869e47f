/*
 * Emulates the Service Control Manager over a machine.ini file. Opening a manager or a service
 * yields an opaque handle that carries the access granted and, for a service, its name. Each
 * operation rereads the file, and service operations look the service up again by that name. They
 * also consume any scripted fault for the operation and write a new state or a lowered fault count
 * back through an atomic replace. Errors are reported by storing a Win32 code through the injected
 * setLastError callback and returning false or an empty handle; a service's start type comes from
 * a second injected callback.
 */
#include "platform/emulated/machine_services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/emulated/atomic_file.h"
#include "platform/emulated/host_errors.h"
#include "platform/emulated/ini_text.h"
#include "platform/emulated/profile_files.h"
#include "platform/emulated/service_database.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr uint32_t kDisabled = 4;  // SERVICE_DISABLED start type
// openService rejects names longer than this before reading the file.
constexpr size_t kMaxServiceName = 256;

// One type serves both manager and service handles, told apart by manager. The access mask is the
// one asked for at open time and is checked by each operation, not by the open.
struct Handle : ServiceHandle::State {
  Handle(bool isManager, uint32_t granted, std::string service)
      : manager(isManager), access(granted), name(std::move(service)) {}
  bool manager;
  uint32_t access;
  std::string name;  // as machine.ini spells it
};

// Null when the state is not a Handle, that is, state from another Services implementation or a
// null state, since dynamic_cast yields null for both.
const Handle* handleOf(const ServiceHandle& h) { return dynamic_cast<const Handle*>(h.state()); }

// Only service handles pass, so a manager handle given to start or control fails with invalid
// handle.
const Handle* serviceHandleOf(const ServiceHandle& h) {
  const Handle* handle = handleOf(h);
  return handle != nullptr && !handle->manager ? handle : nullptr;
}

// machine.ini's text; a machine without one has no services.
int readDatabase(const std::string& path, std::string& bytes) {
  // Cleared first so a missing file reads as empty text rather than as leftover contents.
  bytes.clear();
  const int error = readProfileFile(path, bytes);
  // Only file-not-found is forgiven; any other host error, such as a permission failure, goes back
  // to the caller unchanged.
  return error == win32::kFileNotFound ? win32::kSuccess : error;
}

// Put in place whole, keeping the file's mode, so a reader never sees half a machine.ini.
int writeDatabase(const std::string& path, const std::string& bytes) {
  ReplaceOptions options;
  struct stat old {};
  // When the file exists, its permission bits carry over to the replacement, and so do its owner
  // and group if they differ from this process's; a first write uses ReplaceOptions' defaults.
  if (::stat(path.c_str(), &old) == 0) {
    // The & 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    options.mode = old.st_mode & 07777;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      options.owner = std::make_pair(old.st_uid, old.st_gid);
    }
  }
  // A failed replace is turned into a Win32 code as a create call would report it.
  return win32ErrorOf(replaceFileAtomically(path, bytes, options), HostCall::Create);
}

// The service a handle names, as the file now has it: the service may have gone meanwhile.
int currentService(const std::string& text, const Handle& handle, ServiceRecord& out) {
  std::optional<ServiceRecord> service = findService(text, handle.name);
  // A handle can outlive its service, so a name no longer in the file reports marked-for-delete
  // rather than does-not-exist.
  if (!service) return win32::kServiceMarkedForDelete;
  // A state of 0 marks a state word that could not be read; that, or an unreadable fault script,
  // makes the record unusable.
  if (service->state == 0 || !service->faultsReadable) return win32::kFileCorrupt;
  out = std::move(*service);
  return win32::kSuccess;
}

// Every status is own-process type. Every state except stopped, start-pending and stop-pending
// advertises stop and pause/continue; those three accept no controls.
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
  // Codes 6 through 10 need the pause/continue right as well.
  if (control >= 6 && control <= 10) return svc::kServicePauseContinue;
  if (control == svc::kControlInterrogate) return svc::kServiceInterrogate;
  // Any code from 128 to 255 is user-defined and needs its own right.
  if (control >= 128 && control <= 255) return svc::kServiceUserDefinedControl;
  return 0;
}

// Only stop, pause and continue have scripted faults; interrogate and every other code consume
// none.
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

// Bytes one entry takes in the caller's buffer: the fixed record plus both names with their
// terminating NULs. For example, names of 4 characters each give kEnumRecordBytes + 10.
uint32_t recordBytes(const EnumServiceStatus& s) {
  return svc::kEnumRecordBytes + static_cast<uint32_t>(s.serviceName.size() + 1) +
         static_cast<uint32_t>(s.displayName.size() + 1);
}

// A scripted fault is used up as it fails a call; the count goes back to the file before the
// call reports the failure, so the next attempt sees one fewer.
int useFault(const std::string& ini, const std::string& bytes, const ServiceRecord& service,
             ServiceOp op) {
  const ServiceFault* fault = activeFault(service, op);
  // No active fault for this operation lets the call go ahead.
  if (fault == nullptr) return win32::kSuccess;
  // A fault whose remaining count is not positive still fails this call but leaves the file
  // untouched.
  if (fault->remaining > 0) {
    const int written = writeDatabase(ini, withFaultUsed(bytes, service, *fault));
    // A failed write-back reports the write's error instead of the fault's code, so a fault is
    // never reported unless its count was lowered.
    if (written != win32::kSuccess) return written;
  }
  return fault->code;
}

}  // namespace

// Only stores the host path of machine.ini and the two callbacks; nothing is read until a call
// needs it.
MachineServices::MachineServices(
    std::string machineIniHost,
    std::function<std::optional<uint32_t>(const std::string&)> startType,
    std::function<void(int)> setLastError)
    : ini_(std::move(machineIniHost)),
      startType_(std::move(startType)),
      setLastError_(std::move(setLastError)) {}

// Sets the last error and returns false, so a bool method can end with return fail(code).
bool MachineServices::fail(int code) {
  setLastError_(code);
  return false;
}

// Reads machine.ini only to surface a host error now. The text is discarded, and the handle
// records just the requested access.
ServiceHandle MachineServices::openManager(uint32_t access) {
  std::string bytes;
  const int error = readDatabase(ini_, bytes);
  if (error != win32::kSuccess) {
    fail(error);
    return ServiceHandle();
  }
  return ServiceHandle(std::make_unique<Handle>(true, access, ""));
}

ServiceHandle MachineServices::openService(const ServiceHandle& manager, const std::string& name,
                                           uint32_t access) {
  const Handle* m = handleOf(manager);
  // Only a manager handle may open a service; the manager's own access mask is not consulted.
  if (m == nullptr || !m->manager) {
    fail(win32::kInvalidHandle);
    return ServiceHandle();
  }
  // Names must be 1 to 256 characters with no slash or backslash; a 257-character name fails as an
  // invalid name before the file is read.
  if (name.empty() || name.size() > kMaxServiceName ||
      name.find_first_of("\\/") != std::string::npos) {
    fail(win32::kInvalidName);
    return ServiceHandle();
  }
  std::string bytes;
  int error = readDatabase(ini_, bytes);
  // The lookups use the text, while bytes stays as read so a fault's write-back rewrites the
  // file's own content.
  const std::string text = profileText(bytes);
  std::optional<ServiceRecord> service;
  if (error == win32::kSuccess) {
    service = findService(text, name);
    if (!service) {
      error = win32::kServiceDoesNotExist;
    } else if (service->state == 0 || !service->faultsReadable) {
      error = win32::kFileCorrupt;
    } else {
      // Opening can itself be a scripted fault, consumed here like that of any other operation.
      error = useFault(ini_, bytes, *service, ServiceOp::Open);
    }
  }
  if (error != win32::kSuccess) {
    fail(error);
    return ServiceHandle();
  }
  // The handle keeps the name as the file spells it, so later lookups use that spelling and not
  // the caller's.
  return ServiceHandle(std::make_unique<Handle>(false, access, service->name));
}

bool MachineServices::enumServicesStatus(const ServiceHandle& manager, uint32_t serviceType,
                                         uint32_t serviceState, uint32_t bufferBytes,
                                         std::vector<EnumServiceStatus>& services,
                                         uint32_t& bytesNeeded) {
  services.clear();
  bytesNeeded = 0;
  const Handle* m = handleOf(manager);
  if (m == nullptr || !m->manager) return fail(win32::kInvalidHandle);
  // Needs a manager handle opened with the enumerate right.
  if ((m->access & svc::kManagerEnumerateService) == 0) return fail(win32::kAccessDenied);
  constexpr uint32_t kKnownTypes = 0x3F | 0x100;  // drivers, Win32 kinds, interactive
  // serviceType must have at least one bit and only known bits, and serviceState must lie between
  // kActive and kStateAll.
  if (serviceType == 0 || (serviceType & ~kKnownTypes) != 0 || serviceState < svc::kActive ||
      serviceState > svc::kStateAll) {
    return fail(win32::kInvalidParameter);
  }
  std::string bytes;
  const int error = readDatabase(ini_, bytes);
  if (error != win32::kSuccess) return fail(error);

  std::vector<EnumServiceStatus> listed;
  // Only Win32 services are listed, so a request for drivers alone succeeds with an empty list.
  if ((serviceType & svc::kWin32) != 0) {
    for (const ServiceRecord& s : listServices(profileText(bytes))) {
      // A state the manager cannot read is not one it can report.
      if (s.state == 0) continue;
      // Anything not stopped counts as active, including the pending and paused states.
      const bool active = s.state != svc::kStopped;
      if ((serviceState == svc::kActive && !active) || (serviceState == svc::kInactive && active)) {
        continue;
      }
      // The service name doubles as the display name.
      listed.push_back({s.name, s.name, statusOf(s.state)});
    }
  }
  // Sorted by name ignoring case; stable_sort keeps file order for names that differ only in case.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const EnumServiceStatus& a, const EnumServiceStatus& b) {
                     return toLower(a.serviceName) < toLower(b.serviceName);
                   });

  uint32_t used = 0;
  size_t i = 0;
  // Records are taken in order while they fit. The first that does not fit ends the copy, even if
  // a later, smaller one would fit.
  for (; i < listed.size() && used + recordBytes(listed[i]) <= bufferBytes; ++i) {
    used += recordBytes(listed[i]);
    services.push_back(listed[i]);
  }
  if (i == listed.size()) return true;
  // bytesNeeded counts only the records not returned. For example, three 60-byte records and a
  // 100-byte buffer return one record and report 120.
  for (; i < listed.size(); ++i) bytesNeeded += recordBytes(listed[i]);
  return fail(win32::kMoreData);
}

bool MachineServices::startService(const ServiceHandle& serviceHandle) {
  const Handle* h = serviceHandleOf(serviceHandle);
  if (h == nullptr) return fail(win32::kInvalidHandle);
  // Checked against the access granted when the service was opened.
  if ((h->access & svc::kServiceStart) == 0) return fail(win32::kAccessDenied);
  std::string bytes;
  int error = readDatabase(ini_, bytes);
  ServiceRecord service;
  if (error == win32::kSuccess) error = currentService(profileText(bytes), *h, service);
  // A Start fault is consumed before the disabled and already-running checks, so it fails even a
  // call that would have failed anyway.
  if (error == win32::kSuccess) error = useFault(ini_, bytes, service, ServiceOp::Start);
  if (error != win32::kSuccess) return fail(error);
  // Only a start type of 4 blocks the start; a service with no start type (nullopt) may start.
  if (startType_(service.name) == kDisabled) return fail(win32::kServiceDisabled);
  // Only a stopped service starts; paused and pending states count as already running.
  if (service.state != svc::kStopped) return fail(win32::kServiceAlreadyRunning);
  // Goes straight to running, with no start-pending step in between.
  error = writeDatabase(ini_, withServiceState(bytes, service, svc::kRunning));
  if (error != win32::kSuccess) return fail(error);
  return true;
}

bool MachineServices::controlService(const ServiceHandle& serviceHandle, uint32_t control,
                                     ServiceStatus& status) {
  const Handle* h = serviceHandleOf(serviceHandle);
  if (h == nullptr) return fail(win32::kInvalidHandle);
  const uint32_t right = rightFor(control);
  // Undefined control codes fail as an invalid parameter before the file is read.
  if (right == 0) return fail(win32::kInvalidParameter);
  if ((h->access & right) == 0) return fail(win32::kAccessDenied);
  std::string bytes;
  int error = readDatabase(ini_, bytes);
  ServiceRecord service;
  if (error == win32::kSuccess) error = currentService(profileText(bytes), *h, service);
  if (error == win32::kSuccess) {
    // Only stop, pause and continue consume a fault; interrogate and user-defined codes skip this
    // step.
    if (const std::optional<ServiceOp> op = faultOpFor(control)) {
      error = useFault(ini_, bytes, service, *op);
    }
  }
  if (error != win32::kSuccess) return fail(error);

  // status is filled even for the failures below and reports the state the service is in.
  status = statusOf(service.state);
  if (service.state == svc::kStopped) return fail(win32::kServiceNotActive);
  if (service.state == svc::kStopPending) return fail(win32::kServiceCannotAcceptControl);
  if (service.state == svc::kStartPending) {
    // A starting service has not said yet which controls it takes.
    return fail(control == svc::kControlStop ? win32::kInvalidServiceControl
                                             : win32::kServiceCannotAcceptControl);
  }
  const uint32_t next = stateAfter(control);
  // Here the service is in some other state, such as running or paused. Interrogate passes, while
  // user-defined codes and codes 6 to 10 fail as an invalid control.
  if (control != svc::kControlInterrogate && next == 0) return fail(win32::kInvalidServiceControl);
  // A control that would not change the state, such as pause on a paused service, succeeds without
  // a write.
  if (next != 0 && next != service.state) {
    error = writeDatabase(ini_, withServiceState(bytes, service, next));
    if (error != win32::kSuccess) return fail(error);
  }
  // status describes the state after the control; for interrogate it stays the current one.
  if (next != 0) status = statusOf(next);
  return true;
}

}  // namespace zv
