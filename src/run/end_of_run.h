#pragma once
// CloseAll's first step.
#include "run/run_state.h"

namespace zv {

// Reports a registry the user's policy keeps from being edited.
void subRegisterAutoUpdateRegistry(Run& run);

}  // namespace zv
