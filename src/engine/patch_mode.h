#pragma once
// "SchTime"/"PatchMode" tells other instances what the engine this one started is doing.
#include <string>

#include "engine/engine_interface.h"
#include "run/readers.h"
#include "run/run_state.h"

namespace zv {

inline constexpr char kPatchModeDeployment[] = "Deployment";
inline constexpr char kPatchModeAssessment[] = "Assessment";

// Runs `body` with the mode set. The mode is cleared afterwards however `body` leaves, the end
// of the run included: a mode left behind would refuse the next runs for an engine long gone.
template <typename Body>
void withPatchMode(Run& run, const char* mode, Body&& body) {
  WriteSchTime(run, engine::kPatchModeKey, mode);
  try {
    body();
  } catch (...) {
    WriteSchTime(run, engine::kPatchModeKey, "");
    throw;
  }
  WriteSchTime(run, engine::kPatchModeKey, "");
}

}  // namespace zv
