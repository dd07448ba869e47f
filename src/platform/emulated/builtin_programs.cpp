/*
 * Runs an emulated regsvr32 inside the current executable. runPlatformProgram reads the builtin
 * name and the machine root from the environment and hands regsvr32 runs to regsvr32Main.
 * regsvr32Main registers the component classes the named DLL provides into the emulated machine's
 * registry and appends one line per run to regsvr32.log. The exit codes are 0 when registered, 1
 * when the machine root is unset or the builtin is unknown, 3 when the module is missing, 4 when
 * it provides no components and 5 when the registry refuses.
 */
#include "platform/emulated/builtin_programs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/emulated/component_classes.h"
#include "platform/emulated/emulated_platform.h"
#include "platform/emulated/host_fd.h"
#include "platform/platform.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kRegsvr32[] = "regsvr32.exe";

// Opens in append mode for each line and ends it with CRLF; if the log cannot be opened, the line
// is dropped silently.
void trace(const std::string& machineRoot, const std::string& line) {
  const UniqueFd fd(::open((machineRoot + "/regsvr32.log").c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd.valid()) writeAllFd(fd.get(), line + "\r\n");
}

}  // namespace

std::string currentExecutable() {
  char buf[4096];
  // readlink writes no terminating NUL, so n serves as the length; a failure yields an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string builtinProgramFor(const std::string& exePath) {
  // Trims the path, takes the part after the last separator of either kind and compares without
  // case: "C:\\Windows\\System32\\REGSVR32.EXE " gives "regsvr32.exe".
  const std::string path = trimBlanks(exePath);
  const size_t sep = path.find_last_of("\\/");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  return equalsNoCase(name, kRegsvr32) || equalsNoCase(name, "regsvr32") ? kRegsvr32 : "";
}

std::optional<int> runPlatformProgram(int argc, char** argv) {
  const char* builtin = std::getenv(kBuiltinVariable);
  // An unset or empty variable means this is not a builtin run, and nullopt says so.
  if (builtin == nullptr || *builtin == '\0') return std::nullopt;
  const char* machine = std::getenv("ZOVODAV_MACHINE");
  // argv[0] is skipped when present, so args holds only the program's own arguments.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (machine == nullptr || !equalsNoCase(builtin, kRegsvr32)) return 1;
  return regsvr32Main(machine, args);
}

int regsvr32Main(const std::string& machineRoot, const std::vector<std::string>& args) {
  std::string shown = kRegsvr32;
  std::string dll;
  for (const std::string& a : args) {
    // As the command line gave it.
    shown += " " + (a.find_first_of(" \t") == std::string::npos ? a : "\"" + a + "\"");
    // The first argument that does not start with '-' or '/' is taken as the DLL; switches such as
    // /s are only logged.
    if (dll.empty() && !a.empty() && a[0] != '-' && a[0] != '/') dll = a;
  }
  EmulatedPlatform machine(machineRoot, currentExecutable(), "", nullptr);
  bool exists = false;
  // A RuntimeError from the file layer, such as a path it cannot map, counts as a missing module.
  try {
    exists = !dll.empty() && machine.files().fileExists(dll);
  } catch (const RuntimeError&) {
  }
  if (!exists) {
    trace(machineRoot, shown + "\tmodule not found");
    return 3;
  }
  const std::vector<ComponentClass> classes = classesProvidedBy(dll);
  if (classes.empty()) {
    trace(machineRoot, shown + "\tno components");
    return 4;
  }
  std::string registered;
  for (const ComponentClass& c : classes) {
    // Stops at the first refused class; classes registered before it stay registered.
    if (registerComponentClass(machine.registry(), c, dll) != reg::kSuccess) {
      trace(machineRoot, shown + "\tregistry refused");
      return 5;
    }
    // The log names each class by its progId, or by its clsid when it has none.
    registered += " " + (c.progId.empty() ? c.clsid : c.progId);
  }
  trace(machineRoot, shown + "\tregistered" + registered);
  return 0;
}

}  // namespace zv
