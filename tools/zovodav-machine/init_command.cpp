/*
 * Implements init. It reads --arch and --regid, takes exactly one machine folder and refuses an
 * existing path unless it is an empty folder. It then passes the options to createMachine, which
 * builds the machine and returns any failure as text.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/emulated/machine_setup.h"

namespace zvm {

namespace {

const char kHelp[] =
    "usage: zovodav-machine init [--arch x64|x86] [--regid ID] <machine>\n"
    "\n"
    "Creates an emulated Windows 10 machine in the folder <machine>: drive_c with\n"
    "C:\\Windows\\system32, machine.ini with the system facts and a few services (wuauserv,\n"
    "BITS, CryptSvc, EventLog running; msiserver, TrustedInstaller stopped), registry.reg with\n"
    "their start types and the agent registered under HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA (the\n"
    "32-bit view on x64), the agent's installation folder with VORNMobile.ini, and the\n"
    "machine's configuration cipher key. An existing machine folder is refused.\n"
    "\n"
    "Service states are edited in machine.ini: [Services] name=stopped|running|paused|startpend|\n"
    "stoppend|contpend|pausepend; [ServiceFaults] name=op:code[*count],... (op: open, start,\n"
    "stop, pause, continue) makes that operation fail with that Windows error code, every time\n"
    "or for the next <count> attempts.\n";

}  // namespace

int initCommand(const std::vector<std::string>& args) {
  zv::MachineOptions options;
  std::string machine;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // An option given as the last argument, with no value after it, falls through to the
    // unknown-option branch: a trailing "--arch" prints "unknown option '--arch'" and exits 2.
    if ((a == "--arch" || a == "--regid") && i + 1 < args.size()) {
      (a == "--arch" ? options.architecture : options.regId) = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "zovodav-machine init: unknown option '%s'\n\n%s", a.c_str(), kHelp);
      return 2;
    } else if (machine.empty()) {
      machine = a;
    } else {
      std::fprintf(stderr, "zovodav-machine init: one machine folder only\n\n%s", kHelp);
      return 2;
    }
  }
  if (machine.empty()) {
    std::fprintf(stderr, "zovodav-machine init: no machine folder given\n\n%s", kHelp);
    return 2;
  }
  // Checked after parsing, so the default from MachineOptions is tested too, and "--arch arm"
  // exits 2.
  if (options.architecture != "x64" && options.architecture != "x86") {
    std::fprintf(stderr, "zovodav-machine init: --arch is x64 or x86\n");
    return 2;
  }
  struct stat st {};
  // An existing empty directory is accepted and filled. A file, or a folder with anything in it,
  // exits 1.
  if (::stat(machine.c_str(), &st) == 0 && !(S_ISDIR(st.st_mode) && zv::isEmptyFolder(machine))) {
    std::fprintf(stderr, "zovodav-machine init: '%s' exists already\n", machine.c_str());
    return 1;
  }
  std::string error;
  if (!zv::createMachine(machine, options, error)) {
    std::fprintf(stderr, "zovodav-machine init: %s\n", error.c_str());
    return 1;
  }
  std::printf("machine ready: %s\n", machine.c_str());
  return 0;
}

}  // namespace zvm
