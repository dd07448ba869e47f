#pragma once
// The agent's encoded credentials, date numbers and the window check.
#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace zv {

std::string DecryptString(Run& run, const std::string& text);
int32_t ConvertDateToNumberFormat(Run& run, const std::string& dateText);
bool IsWindowStillOpen(Run& run);

}  // namespace zv
