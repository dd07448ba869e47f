#pragma once
// Programs the emulated Windows provides itself: regsvr32.exe. The process table starts one by
// executing the running program again with ZOVODAV_BUILTIN=<image name> in its environment (the
// process table lists it under that name); that program's main hands over to it here first.
#include <optional>
#include <string>
#include <vector>

namespace zv {

inline constexpr char kBuiltinVariable[] = "ZOVODAV_BUILTIN";

// The running executable's host path (/proc/self/exe).
std::string currentExecutable();

// The built-in's image name for an executable path ("regsvr32.exe" in any folder, any case),
// or "" when the path names none.
std::string builtinProgramFor(const std::string& exePath);

// regsvr32 [-s] "<dll>": registers the components the DLL provides through the program's
// registry view when the file exists (exit 0; 3 when it does not, 4 when it provides none, 5
// when the registry refuses). Each start appends one line to <machine>/regsvr32.log: its
// arguments and what it did.
int regsvr32Main(const std::string& machineRoot, const std::vector<std::string>& args);

}  // namespace zv
