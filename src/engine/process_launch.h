#pragma once
// Starting the patch engine and the fix tools, and waiting for them.
#include <string>

#include "platform/processes.h"
#include "run/run_state.h"

namespace zv {

// Starts the program and waits for it at most WindowRemainingMs (-1: without limit). True when
// it ended within the limit; past the limit the watchdog takes over and the result is false.
bool ShellAndWait(Run& run, const std::string& path, const std::string& parameters);

// The engine `engine` still runs after the wait limit: follows the last line of its log until
// it is restarted, recorded as a stuck assessment, or no longer running.
void WaitToKillOperation(Run& run, const ProcessHandle& engine);

}  // namespace zv
