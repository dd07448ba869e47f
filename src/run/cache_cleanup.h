#pragma once
// CloseAll's cache clean-up.
#include "run/run_state.h"

namespace zv {

// The cached policy and blacklist files.
void DeleteCachedPolicyFiles(Run& run);

}  // namespace zv
