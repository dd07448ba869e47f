#pragma once
// The components the run creates must be creatable: each one that is not registered is
// registered silently from its DLL and tried once more; one that still cannot be created ends
// the run.
#include <string>

#include "run/run_state.h"

namespace zv {

// Returns, or ends the run through CloseAll.
void RegisteDLL(Run& run);

// FSO GetParentFolderName: "C:\Windows\system32" -> "C:\Windows", "C:\Windows" -> "C:\",
// "C:\" -> "".
std::string ParentFolderName(const std::string& path);

}  // namespace zv
