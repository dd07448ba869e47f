#pragma once
// The agent, not Windows, decides when updates are installed: the Automatic Updates client's
// own schedule goes off, its service stays on automatic start, and the notices about it are
// silenced.
#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace zv {

// Makes the DWORD `valueName` under HKLM\`keyPath` equal `value`; the key must exist. The first
// goes through the program's own registry view, the second through the 64-bit one. Failures
// are logged, never raised.
void SetRegDwordValue(Run& run, const std::string& valueName, int32_t value,
                      const std::string& keyPath);
void SetRegDwordValue64(Run& run, const std::string& valueName, int32_t value,
                        const std::string& keyPath);

// Sets AutoUpdateKey, SecurityCenterKey and WuServiceKey, then the Automatic Updates values.
void AutoUpdateReg(Run& run);
// Hides or shows the Action Center's security health notice as ActionCenterFlag says.
void AutoUpdateActionCenter(Run& run);

}  // namespace zv
