#pragma once
// File operations that never raise, for the working folders and their callers.
#include <string>

#include "run/run_state.h"

namespace zv {

// The 8.3 form of an existing path; the path itself when there is none.
std::string GetShortPath(Run& run, const std::string& path);
// Deletes a file, read-only included; every failure is ignored.
void DeleteFileQuiet(Run& run, const std::string& path);
// Copies over an existing destination: 0, or the failure's error number. Never raises.
int CopyFileOver(Run& run, const std::string& source, const std::string& destination);

}  // namespace zv
