#pragma once
// Small questions several operations ask of the machine. None of them raises.
#include <string>

#include "run/run_state.h"

namespace zv {

bool fncDwnRunning(Run& run, const std::string& imageName);
bool blnPthAgtRunning(Run& run, const std::string& imageName);
bool TerminateEXE(Run& run, const std::string& imageName);
bool IsRegistryEditable(Run& run);

}  // namespace zv
