#pragma once
#include <string>

#include "run/run_state.h"

namespace zv {

// A file's text through the agent's configuration cipher; a failure ends the run.
std::string EncDecXML(Run& run, bool encrypt, const std::string& path);

}  // namespace zv
