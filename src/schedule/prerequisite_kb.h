#pragma once
// Windows updates the engine needs before it can assess: the policy lists them, other components
// record their state in SchPatch.ini, and the fix tool ZIRUze.exe installs the missing ones.
#include "run/run_state.h"

namespace zv {

// Also publishes the assessment's time limit and re-assessment limit from the policy.
// Run-time errors are logged and end only this check.
void SubPreKBScriptInstallation(Run& run);

}  // namespace zv
