#pragma once
#include <string>

#include "run/run_state.h"

namespace zv {

// Stamps the run's start and reads the agent's registry key and INI file into the settings;
// ends the process silently when the agent's registration is incomplete.
void InitializeEXE(Run& run);

// Reads VORNMobile.ini into the settings; false when the file is missing or unreadable.
bool fncReadVORNMobileINI(Run& run, const std::string& path);

}  // namespace zv
