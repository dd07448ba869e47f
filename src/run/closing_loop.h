#pragma once
// The end of every run that has not ended yet: the last engine run's failure codes, and the
// assessment repeated after a fix tool ran, at most ReassessLimit times.
#include "run/run_state.h"

namespace zv {

// `failureCodePass` reads the failure codes of the last engine run and sets PatchDoctorRan.
// Ends the run through CloseAll.
[[noreturn]] void RunClosingLoop(Run& run, void (*failureCodePass)(Run&));

}  // namespace zv
