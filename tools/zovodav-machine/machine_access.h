#pragma once
// What the views share: the machine's platform as the program opens it, and reg.exe's prompt.
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zvm {

// The machine in folder `machine`, opened as the installed program would be; nullptr after one
// line on stderr ("zovodav-machine <command>: ...") when the folder is no machine.
std::unique_ptr<zv::Platform> openMachine(const std::string& command, const std::string& machine);

// Asks `question` on stdout and reads the answer from stdin: true for "y" or "yes" in any case.
// No answer (end of input) is no.
bool confirm(const std::string& question);

// "C:\..." or "\\server\...": a path that names its folder, not one the API resolves.
bool isFullWindowsPath(const std::string& path);

// True when an argument is one of the help switches every view knows.
bool wantsHelp(const std::vector<std::string>& args);

}  // namespace zvm
