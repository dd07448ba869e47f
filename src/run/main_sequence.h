#pragma once
#include "run/run_state.h"

namespace zv {

// The process entry's whole run; ends by throwing RunEnded. Only main.cpp includes this.
void Main(Run& run);

}  // namespace zv
