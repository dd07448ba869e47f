// zovodav-machine: sets up and inspects emulated machines for ZOVOdav.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace {

const char kUsage[] =
    "usage: zovodav-machine <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  init <machine>                  create a Windows 10 x64 machine with the agent installed\n"
    "  encrypt <machine> <in> <out>    encrypt a file with the machine's configuration cipher\n"
    "  decrypt <machine> <in> <out>    decrypt a file with the machine's configuration cipher\n"
    "\n"
    "Each command prints its own help with --help.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "init") return zvm::initCommand(args);
  if (command == "encrypt") return zvm::cipherCommand(args, true);
  if (command == "decrypt") return zvm::cipherCommand(args, false);
  std::fprintf(stderr, "zovodav-machine: unknown command '%s'\n\n%s", command.c_str(), kUsage);
  return 2;
}
