/*
 * Implements ps and service over the machine's emulated process table and Service Control Manager.
 * ps prints one snapshot. With an action, service opens the manager and the named service with
 * only the access that action needs, then starts the service or sends the control. Every
 * successful service run then enumerates all Win32 services and prints their states, narrowed to
 * the named one when a name was given. Failed calls are reported with the machine's last error
 * through errorText.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "machine_access.h"
#include "util/errors.h"
#include "util/text.h"

namespace zvm {

namespace {

const char kPsHelp[] =
    "usage: zovodav-machine ps <machine>\n"
    "\n"
    "The machine's process table as the program's snapshot sees it: image name and process id,\n"
    "the idle \"[System Process]\" first.\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line on stderr), 2 wrong usage.\n";

const char kServiceHelp[] =
    "usage: zovodav-machine service <machine> [NAME [start|stop|pause|continue]]\n"
    "\n"
    "The machine's services and their states through its Service Control Manager, as the\n"
    "program sees them: all of them, or the one named (any case). With an action, starts,\n"
    "stops, pauses or continues it as the program would, faults set in machine.ini included,\n"
    "and shows the state that follows.\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line on stderr with the Windows error), 2 wrong usage.\n";

// Maps a service state value to its upper-case constant name; any value not listed prints as
// UNKNOWN.
const char* stateName(uint32_t state) {
  switch (state) {
    case zv::svc::kStopped:
      return "STOPPED";
    case zv::svc::kStartPending:
      return "START_PENDING";
    case zv::svc::kStopPending:
      return "STOP_PENDING";
    case zv::svc::kRunning:
      return "RUNNING";
    case zv::svc::kContinuePending:
      return "CONTINUE_PENDING";
    case zv::svc::kPausePending:
      return "PAUSE_PENDING";
    case zv::svc::kPaused:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

// Text for the Win32 errors that opening, starting, controlling or enumerating services can leave;
// any other code prints as "error N".
std::string errorText(int code) {
  switch (code) {
    case zv::win32::kAccessDenied:
      return "access is denied (5)";
    case 1051:
      return "other running services depend on it (1051)";
    case 1052:
      return "the service does not accept that control (1052)";
    case 1053:
      return "the service did not respond in time (1053)";
    case 1056:
      return "the service is already running (1056)";
    case 1058:
      return "the service is disabled (1058)";
    case 1060:
      return "no such service (1060)";
    case 1061:
      return "the service cannot accept controls now (1061)";
    case 1062:
      return "the service has not been started (1062)";
    default:
      return "error " + std::to_string(code);
  }
}

// Uses the two-call pattern. The first enumeration asks with a buffer size of 0; if it fails with
// more-data, it is retried with the size it reported in needed. Any other failure returns false
// and leaves the last error for the caller.
bool allServices(zv::Platform& machine, std::vector<zv::EnumServiceStatus>& services) {
  zv::Services& scm = machine.services();
  const zv::ServiceHandle manager =
      scm.openManager(zv::svc::kManagerConnect | zv::svc::kManagerEnumerateService);
  if (!manager.isOpen()) return false;
  uint32_t needed = 0;
  if (scm.enumServicesStatus(manager, zv::svc::kWin32, zv::svc::kStateAll, 0, services, needed))
    return true;
  return machine.lastError() == zv::win32::kMoreData &&
         scm.enumServicesStatus(manager, zv::svc::kWin32, zv::svc::kStateAll, needed, services,
                                needed);
}

void printServices(const std::vector<zv::EnumServiceStatus>& services) {
  std::printf("%-24s %-16s %s\n", "SERVICE_NAME", "STATE", "DISPLAY_NAME");
  for (const zv::EnumServiceStatus& s : services) {
    std::printf("%-24s %-16s %s\n", s.serviceName.c_str(), stateName(s.status.currentState),
                s.displayName.c_str());
  }
}

// Always returns 1, so callers can return its result directly as the exit status.
int failed(const char* what, zv::Platform& machine) {
  std::fprintf(stderr, "zovodav-machine service: %s failed: %s\n", what,
               errorText(machine.lastError()).c_str());
  return 1;
}

}  // namespace

int psCommand(const std::vector<std::string>& args) {
  if (wantsHelp(args)) {
    std::fputs(kPsHelp, stdout);
    return 0;
  }
  // ps takes exactly one operand, the machine folder.
  if (args.size() != 1) {
    std::fprintf(stderr, "zovodav-machine ps: expected <machine> only (see --help)\n");
    return 2;
  }
  std::unique_ptr<zv::Platform> machine = openMachine("ps", args[0]);
  if (!machine) return 1;
  const std::optional<std::vector<zv::ProcessEntry>> table = machine->processes().snapshot();
  if (!table) {
    std::fprintf(stderr, "zovodav-machine ps: no process snapshot (error %d)\n",
                 machine->lastError());
    return 1;
  }
  std::printf("%-32s %8s\n", "IMAGE_NAME", "PID");
  // The pid is cast to long long so it always matches %lld, whatever type ProcessEntry uses.
  for (const zv::ProcessEntry& p : *table)
    std::printf("%-32s %8lld\n", p.imageName.c_str(), static_cast<long long>(p.pid));
  return 0;
}

int serviceCommand(const std::vector<std::string>& args) {
  if (wantsHelp(args)) {
    std::fputs(kServiceHelp, stdout);
    return 0;
  }
  if (args.empty() || args.size() > 3) {
    std::fprintf(stderr,
                 "zovodav-machine service: expected <machine> [NAME [ACTION]] (see --help)\n");
    return 2;
  }
  // A NAME without an action only narrows the listing; the action is the third operand.
  const std::string action = args.size() == 3 ? args[2] : "";
  uint32_t access = 0;
  uint32_t control = 0;
  // start needs only start access and no control code; control staying 0 is what later selects
  // StartService over ControlService.
  if (action == "start") {
    access = zv::svc::kServiceStart;
  } else if (action == "stop") {
    access = zv::svc::kServiceStop;
    control = zv::svc::kControlStop;
  } else if (action == "pause" || action == "continue") {
    access = zv::svc::kServicePauseContinue;
    control = action == "pause" ? zv::svc::kControlPause : zv::svc::kControlContinue;
  } else if (!action.empty()) {
    std::fprintf(stderr,
                 "zovodav-machine service: unknown action '%s' (start, stop, pause, continue)\n",
                 action.c_str());
    return 2;
  }

  std::unique_ptr<zv::Platform> machine = openMachine("service", args[0]);
  if (!machine) return 1;
  try {
    if (!action.empty()) {
      zv::Services& scm = machine->services();
      const zv::ServiceHandle manager = scm.openManager(zv::svc::kManagerConnect);
      if (!manager.isOpen()) return failed("OpenSCManager", *machine);
      const zv::ServiceHandle service = scm.openService(manager, args[1], access);
      if (!service.isOpen()) return failed("OpenService", *machine);
      zv::ServiceStatus status;
      // The printed state comes from a fresh enumeration after the action, so it shows whatever
      // the machine reports next, for example START_PENDING.
      if (control == 0 ? !scm.startService(service) : !scm.controlService(service, control, status))
        return failed(control == 0 ? "StartService" : "ControlService", *machine);
    }
    std::vector<zv::EnumServiceStatus> services;
    if (!allServices(*machine, services)) return failed("EnumServicesStatus", *machine);
    if (args.size() >= 2) {
      std::vector<zv::EnumServiceStatus> named;
      // Names are matched without case against the enumerated list, so "bits" finds BITS.
      for (const zv::EnumServiceStatus& s : services)
        if (zv::equalsNoCase(s.serviceName, args[1])) named.push_back(s);
      // Without an action, an unknown name is first noticed here and exits 1.
      if (named.empty()) {
        std::fprintf(stderr, "zovodav-machine service: no service '%s' on the machine\n",
                     args[1].c_str());
        return 1;
      }
      services = named;
    }
    printServices(services);
    return 0;
  } catch (const zv::RuntimeError& e) {
    std::fprintf(stderr, "zovodav-machine service: %s (%d)\n", e.description().c_str(), e.number());
    return 1;
  }
}

}  // namespace zvm
