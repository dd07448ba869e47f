#pragma once
// Fetching and running the fix tool of a failure code, and the generic fix tool.
#include <string>

#include "run/run_state.h"

namespace zv {

// `code` comes back with ".exe" appended once the tool's name was formed.
void subDownloadHexCodeFile(Run& run, std::string& code);
void GenericHexcode(Run& run);
// Starts `path` as the whole command line, waits at most 400 s, deletes the tool file.
void ShellWait(Run& run, const std::string& path, int windowStyle = -1);

}  // namespace zv
