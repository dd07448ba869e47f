#pragma once
// The deployment of an AUTODEPLOY run: Windows Update prepared, the missing updates the policy
// selects and no blacklist excludes handed to the engine, and the machine's patch state kept.
#include <string>

#include "run/run_state.h"

namespace zv {

void Scan_Deploy(Run& run);
// Its result is not used by the run; true when it went through to the final status post.
bool FncDeployPatch(Run& run);

}  // namespace zv
