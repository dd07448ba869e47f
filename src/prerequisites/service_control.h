#pragma once
// The Windows Update client service: the patch engine installs through it, so before a
// deployment it must start automatically and be running. Every operation logs its own failure
// and answers False; none ends the run.
#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace zv {

// Whether the Win32 service `serviceName` (case ignored) exists and its state word ("stopped",
// "startpend", "stoppend", "running", "contpend", "pausepend", "paused") is exactly `stateWord`.
bool EnumUpdSystemServices(Run& run, const std::string& serviceName, const std::string& stateWord);

bool fncUpdSetServiceStarted(Run& run, const std::string& serviceName);
bool fncUpdSetServiceStopped(Run& run, const std::string& serviceName);
bool fncUpdSetServiceReStarted(Run& run, const std::string& serviceName);
bool fncUpdSetServicePaused(Run& run, const std::string& serviceName);
bool fncUpdSetServiceContinued(Run& run, const std::string& serviceName);

// Action 1 start, 2 stop, 3 restart, 4 pause, 5 continue; any other does nothing (False).
bool fncUpdSetService(Run& run, const std::string& serviceName, int16_t action);

// Reads the service's start type (WuServiceKey) into WuServiceStartType and, when it is
// automatic, continues a paused service or starts one that is not running. True unless it
// raised; a service that will not start leaves the deployment to go on.
bool chkAutomaticUpdateService(Run& run);

}  // namespace zv
