#pragma once
// Whether the user's policy lets the registry be edited. Never raises.
#include "run/run_state.h"

namespace zv {

bool IsRegistryEditable(Run& run);

}  // namespace zv
