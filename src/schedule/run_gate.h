#pragma once
// What keeps AUTODEPLOY runs from deploying at the wrong time or too often.
#include "run/run_state.h"

namespace zv {

// From the bookkeeping of earlier runs alone: may this run go on? Ends the run itself when the
// day's deployment limit is reached.
bool fncCheckTime(Run& run);
// Reads the policy document and ends the run when no window is open, unless the policy asks to
// deploy till the machine is current.
void ReadXMLforInstallSchedule(Run& run);
// Outside the window with "till current" on: goes on only when a window was missed.
void subChkForDeploymentMissedWindows(Run& run);

}  // namespace zv
