/*
 * Controls a Windows service through the Service Control Manager, mainly the Windows Update client
 * service. Each public operation opens the manager with only the rights it needs, opens the
 * service, and acts on it. Failures are turned into RuntimeErrors that carry the OS error, and the
 * same operation catches and logs them before returning false. fncUpdSetService dispatches an
 * action number to one of these operations. chkAutomaticUpdateService reads the start type and
 * then uses the enumeration check to choose between continue and start.
 */
#include "prerequisites/service_control.h"

#include <vector>

#include "platform/errors.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/readers.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModAutoUpdService";
constexpr char kWuService[] = "wuauserv";

// OpenSCManager rights: SC_MANAGER_ALL_ACCESS without its standard rights, as the start asks.
constexpr uint32_t kManagerForStart = 63;
constexpr uint32_t kServiceAllAccess = 511;

// A start is tried up to 5 times, 2 s apart, which is 10 s of pauses before giving up. A
// successful start waits 10 s more.
constexpr int kStartAttempts = 5;
constexpr int64_t kStartRetryMs = 2000;
constexpr int64_t kStartSettleMs = 10000;
constexpr int64_t kControlWaitMs = 2000;

// Raised so the operation's own handler logs the failure with the OS error it met.
RuntimeError operationError(const char* procedure, const char* source, int osError) {
  return RuntimeError(err::kApplication, std::string(procedure) + " : " + std::to_string(osError),
                      source);
}

// This reads lastError at the moment the error is built, so it must come straight after the call
// that failed.
RuntimeError operationError(Run& run, const char* procedure, const char* source) {
  return operationError(procedure, source, run.os.lastError());
}

void logFailure(Run& run, const char* procedure, const RuntimeError& e) {
  LogErrorNumber(run, kModule, procedure, e.number(), e.description());
}

// SERVICE_STATUS.dwCurrentState as the words callers compare with.
std::string stateWordOf(uint32_t state) {
  // States 1 to 7 map in order, so 4 gives "running" and 7 gives "paused". Any other state gives
  // "", which matches none of the words callers pass.
  static const char* const kWords[] = {"stopped",  "startpend", "stoppend", "running",
                                       "contpend", "pausepend", "paused"};
  if (state < 1 || state > 7) return "";
  return kWords[state - 1];
}

// A service just asked to start may still be winding down from an earlier stop; a few tries
// with a pause between ride that out, and a started one gets time to settle.
bool startWithRetries(Run& run, const ServiceHandle& service, const char* procedure) {
  int osError = 0;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (run.os.services().startService(service)) {
      run.os.clock().sleepMs(kStartSettleMs);
      return true;
    }
    osError = run.os.lastError();
    run.os.clock().sleepMs(kStartRetryMs);
  }
  // The OS error from the last failed attempt is the one reported.
  throw operationError(procedure, "blnStart", osError);
}

ServiceHandle openManager(Run& run, uint32_t access, const char* procedure) {
  ServiceHandle manager = run.os.services().openManager(access);
  if (!manager.isOpen()) throw operationError(run, procedure, "hSCManager");
  return manager;
}

// Stop, pause and continue: one control to a service opened with the right it needs.
bool sendControl(Run& run, const std::string& serviceName, uint32_t access, uint32_t control,
                 const char* procedure) {
  bool result = false;
  try {
    Services& scm = run.os.services();
    const ServiceHandle manager = openManager(run, svc::kManagerConnect, procedure);
    const ServiceHandle service = scm.openService(manager, serviceName, access);
    run.os.clock().sleepMs(kControlWaitMs);
    if (!service.isOpen()) throw operationError(run, procedure, "hService");
    ServiceStatus status;
    if (!scm.controlService(service, control, status)) {
      throw operationError(run, procedure, "ControlService");
    }
    result = true;
  } catch (const RuntimeError& e) {
    logFailure(run, procedure, e);
  }
  return result;
}

}  // namespace

// Uses the two-call pattern. A first call with a zero-byte buffer must fail with a "more data"
// error, and it reports the size needed. A second call then fills the records.
bool EnumUpdSystemServices(Run& run, const std::string& serviceName, const std::string& stateWord) {
  const char* const procedure = "EnumUpdSystemServices";
  bool result = false;
  try {
    Services& scm = run.os.services();
    const ServiceHandle manager = openManager(run, svc::kManagerEnumerateService, procedure);

    std::vector<EnumServiceStatus> records;
    uint32_t bytesNeeded = 0;
    // A first call that succeeds with no buffer is treated as a failure, as is any other error
    // code.
    if (scm.enumServicesStatus(manager, svc::kWin32, svc::kStateAll, 0, records, bytesNeeded) ||
        // Windows answers the size probe with 234; its documentation names 122 instead.
        (run.os.lastError() != win32::kMoreData &&
         run.os.lastError() != win32::kInsufficientBuffer)) {
      throw operationError(run, procedure, "success = 0");
    }
    // The size is rounded up to whole records and then one more record is always added. A need of
    // 2.5 records gives 3, and a need of exactly 2 records also gives 3.
    const uint32_t bufferBytes = (bytesNeeded / svc::kEnumRecordBytes + 1) * svc::kEnumRecordBytes;
    if (!scm.enumServicesStatus(manager, svc::kWin32, svc::kStateAll, bufferBytes, records,
                                bytesNeeded)) {
      throw operationError(run, procedure, "EnumServicesStatus");
    }

    // The first name that matches, ignoring case, decides the result. When no name matches, the
    // result stays false.
    for (const EnumServiceStatus& record : records) {
      if (equalsNoCase(record.serviceName, serviceName)) {
        result = stateWordOf(record.status.currentState) == stateWord;
        break;
      }
    }
  } catch (const RuntimeError& e) {
    logFailure(run, procedure, e);
  }
  return result;
}

bool fncUpdSetServiceStarted(Run& run, const std::string& serviceName) {
  const char* const procedure = "fncUpdSetServiceStarted";
  bool result = false;
  try {
    const ServiceHandle manager = openManager(run, kManagerForStart, procedure);
    const ServiceHandle service =
        run.os.services().openService(manager, serviceName, kServiceAllAccess);
    if (!service.isOpen()) throw operationError(run, procedure, "hService");
    result = startWithRetries(run, service, procedure);
  } catch (const RuntimeError& e) {
    logFailure(run, procedure, e);
  }
  return result;
}

bool fncUpdSetServiceStopped(Run& run, const std::string& serviceName) {
  return sendControl(run, serviceName, svc::kServiceStop, svc::kControlStop,
                     "fncUpdSetServiceStopped");
}

bool fncUpdSetServicePaused(Run& run, const std::string& serviceName) {
  return sendControl(run, serviceName, svc::kServicePauseContinue, svc::kControlPause,
                     "fncUpdSetServicePaused");
}

bool fncUpdSetServiceContinued(Run& run, const std::string& serviceName) {
  return sendControl(run, serviceName, svc::kServicePauseContinue, svc::kControlContinue,
                     "fncUpdSetServiceContinued");
}

// Stops the service, then reopens it with wider access to start it again. startWithRetries covers
// a service that is still stopping when the first start is asked for.
bool fncUpdSetServiceReStarted(Run& run, const std::string& serviceName) {
  const char* const procedure = "fncUpdSetServiceReStarted";
  bool result = false;
  try {
    Services& scm = run.os.services();
    const ServiceHandle manager = openManager(run, svc::kManagerConnect, procedure);
    ServiceHandle service = scm.openService(manager, serviceName, svc::kServiceStop);
    run.os.clock().sleepMs(kControlWaitMs);
    if (!service.isOpen()) throw operationError(run, procedure, "hService");
    ServiceStatus status;
    if (!scm.controlService(service, svc::kControlStop, status)) {
      throw operationError(run, procedure, "ControlService");
    }

    // The stop-only handle is closed before the same variable is reused for the start handle.
    service.close();
    service = scm.openService(manager, serviceName, kServiceAllAccess);
    if (!service.isOpen()) throw operationError(run, procedure, "hService");
    result = startWithRetries(run, service, procedure);
  } catch (const RuntimeError& e) {
    logFailure(run, procedure, e);
  }
  return result;
}

// The action number indexes the table at action - 1. A number outside 1 to 5 returns false without
// logging. A failed operation is logged twice: once by the operation itself, and once here under
// its source name.
bool fncUpdSetService(Run& run, const std::string& serviceName, int16_t action) {
  struct Action {
    bool (*operation)(Run&, const std::string&);
    const char* source;
  };
  static const Action kActions[] = {
      {fncUpdSetServiceStarted, "ServiceStart"},      {fncUpdSetServiceStopped, "ServiceStop"},
      {fncUpdSetServiceReStarted, "SERVICERESTART"},  {fncUpdSetServicePaused, "SERVICEPAUSE"},
      {fncUpdSetServiceContinued, "SERVICECONTINUE"},
  };
  const char* const procedure = "fncUpdSetService";
  bool result = false;
  try {
    if (action < 1 || action > 5) return false;
    const Action& a = kActions[action - 1];
    result = a.operation(run, serviceName);
    if (!result) throw operationError(run, procedure, a.source);
  } catch (const RuntimeError& e) {
    logFailure(run, procedure, e);
  }
  return result;
}

// Returns true on every path that does not raise, whatever the start or continue returned.
bool chkAutomaticUpdateService(Run& run) {
  const char* const procedure = "chkAutomaticUpdateService";
  try {
    RunState& s = run.state;
    // The start type is compared as trimmed text, so only exactly "2" counts as automatic.
    s.WuServiceStartType = trimBlanks(GetString(run, Hive::LocalMachine, s.WuServiceKey, "Start"));
    WriteLog(run, kModule, procedure, "INFO", "Automatic Update Service", s.WuServiceStartType);
    if (s.WuServiceStartType != "2") {
      WriteLog(run, kModule, procedure, "ERROR",
               "Automatic Update Service cannot be set to automatic");
      return true;
    }
    WriteLog(run, kModule, procedure, "INFO", "Automatic Update Service startup type is Automatic");
    WriteLog(run, kModule, procedure, "INFO", "Starting Automatic Update Service");

    // The paused check comes first because a paused service is not "running" and would otherwise
    // be sent a start instead of a continue.
    if (EnumUpdSystemServices(run, kWuService, "paused")) {
      fncUpdSetService(run, kWuService, 5);
      return true;
    }
    if (!EnumUpdSystemServices(run, kWuService, "running")) {
      fncUpdSetService(run, kWuService, 1);
      return true;
    }
    WriteLog(run, kModule, procedure, "INFO", "Service Already running", kWuService);
    return true;
  } catch (const RuntimeError& e) {
    logFailure(run, procedure, e);
  }
  return false;
}

}  // namespace zv
