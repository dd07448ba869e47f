#pragma once
// Whether a program of the machine runs, and ending one. None of them raises.
#include <string>

#include "run/run_state.h"

namespace zv {

bool fncDwnRunning(Run& run, const std::string& imageName);
bool blnPthAgtRunning(Run& run, const std::string& imageName);
bool TerminateEXE(Run& run, const std::string& imageName);

}  // namespace zv
