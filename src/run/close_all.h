#pragma once
#include "run/run_state.h"

namespace zv {

// The one orderly exit: end-of-run file work, "Application stopped.", then the run ends by
// throwing RunEnded. Never returns.
[[noreturn]] void CloseAll(Run& run);

}  // namespace zv
