#pragma once
// The job file a deployment run of the engine reads: which updates to install, and how.
#include <string>

#include "run/run_state.h"

namespace zv {

// InstallationPath + RegID + "==DE20150000000==1.ini".
std::string EngineJobFile(Run& run);

// Every key up to "ForceGateway", one profile write each, in the order the engine has always
// been given them; "SkipAssessment" follows once the launch has decided it.
void WriteJobFileHead(Run& run, const std::string& includeList);
void WriteJobSkipAssessment(Run& run, const std::string& value);

}  // namespace zv
