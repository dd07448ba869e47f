#pragma once
// The failure codes of the last engine run: read from its failure files, fixed by the fix tools,
// reported in the hexcode status file.
#include <string>

#include "run/run_state.h"

namespace zv {

// One pass over the failure files this run produced; sets PatchDoctorRan when the fix-tool step
// was invoked.
void GetHexCode(Run& run);
// The codes of one failure file, their fix tools, and its status file.
void subRetrieveHexCode(Run& run, const std::string& failureFilePath);

// The code a failure line yields, before the rejection rules: `previous` when the line names
// none. `line` is upper-cased already.
std::string failureLineCode(const std::string& line, const std::string& previous);
// A code the pass must not handle: not 1-8 letters and digits, "AND", "00000000", or part of
// the codes already seen (`seen` is ",CODE1,CODE2").
bool rejectFailureCode(const std::string& code, const std::string& seen);

}  // namespace zv
