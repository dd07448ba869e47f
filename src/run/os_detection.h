#pragma once
// Which Windows release and service pack the machine runs: from the registry with the version
// numbers as fallback, and from WMI in the form the assessment data names them.
#include <string>

#include "run/run_state.h"

namespace zv {

// Sets OSName, ServicePack, AssessmentOSName and AssessmentServicePack.
void Chk_Set_Prerequisites(Run& run);
// The release's name; sets ServicePack. Empty after a failure, which it logs.
std::string fOSName(Run& run);
// One text of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion in the 64-bit view; empty when
// the key or the value is missing.
std::string ReadOSInfo(Run& run, const std::string& valueName);
// Sets AssessmentOSName and AssessmentServicePack from Win32_OperatingSystem; keeps them when
// WMI fails.
void Get_OS_SP_For_Assessment(Run& run);

}  // namespace zv
