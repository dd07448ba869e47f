#pragma once
// The agent's working folders, the program folder's leftovers and the error-file check. The
// end-of-run steps and the file helpers have headers of their own, included here for the
// callers that reach them through this one.
#include "run/cache_cleanup.h"
#include "run/end_of_run.h"
#include "run/file_helpers.h"
#include "run/run_state.h"

namespace zv {

void Create_Data_Log_Files(Run& run);
void CleanLeftoverDataFiles(Run& run);
void CheckErrorInFile(Run& run);

}  // namespace zv
