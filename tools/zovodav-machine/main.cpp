// zovodav-machine: sets up and inspects emulated machines for ZOVOdav.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace {

// Printed to stdout for an explicit help request and to stderr when no command is given.
const char kUsage[] =
    "usage: zovodav-machine <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  init <machine>                  create a Windows 10 x64 machine with the agent installed\n"
    "  encrypt <machine> <in> <out>    encrypt a file with the machine's configuration cipher\n"
    "  decrypt <machine> <in> <out>    decrypt a file with the machine's configuration cipher\n"
    "  reg <machine> query|add|delete|export ...\n"
    "                                  reg.exe on the machine's registry\n"
    "  ini <machine> get|set|delete ...  the machine's INI files through the profile API\n"
    "  ps <machine>                    the machine's processes\n"
    "  service <machine> [NAME [start|stop|pause|continue]]\n"
    "                                  the machine's services and their states\n"
    "  calendar <machine> [--policy WINPATH] [--from YYYY-MM-DD] [--days N]\n"
    "                                  the deployment windows the machine's policy opens\n"
    "\n"
    "Each command prints its own help with --help.\n";

}  // namespace

// Strips the program name, then passes the remaining arguments, minus the command word, to that
// command's function. The function's return value is the exit status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // No arguments at all is a usage error with exit 2; "help", "-h" or "--help" as the first
  // argument exits 0. Command words are matched case-sensitively.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "init") return zvm::initCommand(args);
  if (command == "encrypt") return zvm::cipherCommand(args, true);
  if (command == "decrypt") return zvm::cipherCommand(args, false);
  if (command == "reg") return zvm::regCommand(args);
  if (command == "ini") return zvm::iniCommand(args);
  if (command == "ps") return zvm::psCommand(args);
  if (command == "service") return zvm::serviceCommand(args);
  if (command == "calendar") return zvm::calendarCommand(args);
  std::fprintf(stderr, "zovodav-machine: unknown command '%s'\n\n%s", command.c_str(), kUsage);
  return 2;
}
