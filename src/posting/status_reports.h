#pragma once
// The two reports besides the schedule request: the partner's KB blacklist and the patch status.
#include "run/run_state.h"

namespace zv {

// Asks for the partner's blacklisted KB articles into PartnerKbList; true when a site answered
// ("0" is an answer). Ends the run when none did; false only after an error of its own.
bool fncWebPostKB(Run& run);

// Tells the data center that a deployment started or was interrupted; true when acknowledged.
// A call reporting neither is sent at most once a day.
bool fncPatchStatusWebPost(Run& run, bool& reportDeployment, bool& reportInterruption);

}  // namespace zv
