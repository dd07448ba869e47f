#pragma once
// The agent's working folders, the program folder's leftovers and the end-of-run file work.
#include <string>

#include "run/run_state.h"

namespace zv {

void Create_Data_Log_Files(Run& run);
void CleanLeftoverDataFiles(Run& run);
void CheckErrorInFile(Run& run);
// CloseAll's first step: reports a registry the user's policy keeps from being edited.
void subRegisterAutoUpdateRegistry(Run& run);
// CloseAll's cache clean-up: the cached policy and blacklist files.
void DeleteCachedPolicyFiles(Run& run);

// The 8.3 form of an existing path; the path itself when there is none.
std::string GetShortPath(Run& run, const std::string& path);
// Deletes a file, read-only included; every failure is ignored.
void DeleteFileQuiet(Run& run, const std::string& path);
// Copies over an existing destination: 0, or the failure's error number. Never raises.
int CopyFileOver(Run& run, const std::string& source, const std::string& destination);

}  // namespace zv
