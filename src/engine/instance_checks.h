#pragma once
// Other runs of the engine and of the download helper, checked at the start of a run and
// around engine runs.
#include "run/run_state.h"

namespace zv {

// Ends a running patch engine and hands its leftovers to the agent.
void subCheckInstance(Run& run);
// Ends a download helper left running.
void subCheckQPMDwnInstance(Run& run);
// Ends this run while an earlier one still deploys.
void subCheckDIRUziInstance(Run& run);

}  // namespace zv
