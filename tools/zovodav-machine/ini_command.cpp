/*
 * Implements ini get, set and delete over the emulated machine's private profile API. It pulls
 * --size out of the arguments, checks the operand count for each verb and opens the machine. It
 * then resolves a bare file name against the machine's Windows directory and calls getString or
 * writeString. A failed write is reported with the machine's last error.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "machine_access.h"
#include "util/errors.h"
#include "util/text.h"

namespace zvm {

namespace {

const char kHelp[] =
    "usage: zovodav-machine ini <machine> get FILE SECTION KEY [--size N]\n"
    "       zovodav-machine ini <machine> set FILE SECTION KEY VALUE\n"
    "       zovodav-machine ini <machine> delete FILE SECTION [KEY]\n"
    "\n"
    "The private profile API on the machine in folder <machine>, as the program calls it.\n"
    "get prints what GetPrivateProfileStringA leaves in a buffer of N characters (default\n"
    "5000) with an empty default, and a line break. set writes KEY=VALUE with\n"
    "WritePrivateProfileStringA; delete removes KEY, or the whole SECTION without KEY.\n"
    "FILE is a Windows path on the machine; a name without a full path is in the Windows\n"
    "directory, as for the API.\n"
    "\n"
    "Exit status: 0 done (get: always, the buffer may be empty), 1 the write returned FALSE\n"
    "(one line on stderr with the error), 2 wrong usage.\n";

constexpr std::size_t kDefaultSize = 5000;
// 1 << 24 = 16777216 characters is the largest buffer --size may request.
constexpr std::size_t kLargestSize = 1 << 24;

int usage(const std::string& why) {
  std::fprintf(stderr, "zovodav-machine ini: %s (see zovodav-machine ini --help)\n", why.c_str());
  return 2;
}

// Text for the Win32 codes a profile write leaves as its last error; any other code prints as
// "error N".
std::string errorText(int code) {
  switch (code) {
    case zv::win32::kFileNotFound:
      return "the file, section or key is missing (2)";
    case zv::win32::kPathNotFound:
      return "the folder does not exist (3)";
    case zv::win32::kAccessDenied:
      return "access is denied: not a file that can be written (5)";
    case zv::win32::kSharingViolation:
      return "another process holds the file (32)";
    case zv::win32::kInvalidName:
      return "the file name is not valid (123)";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace

int iniCommand(const std::vector<std::string>& args) {
  if (wantsHelp(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::vector<std::string> operands;
  std::optional<std::string> sizeText;
  // --size takes the next argument wherever it appears; every other argument, a stray dash
  // included, counts as an operand.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size") {
      if (i + 1 >= args.size()) return usage("--size without its number");
      sizeText = args[++i];
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.size() < 2) return usage("expected <machine> and get, set or delete");
  const std::string& verb = operands[1];
  // given counts operands after <machine> and the verb: get FILE SECTION KEY is 3, set adds VALUE
  // for 4, and delete takes 2 for a whole section or 3 for one key.
  const size_t given = operands.size() - 2;
  if (verb != "get" && verb != "set" && verb != "delete")
    return usage("unknown verb '" + verb + "' (get, set, delete)");
  const bool fits = verb == "get"   ? given == 3
                    : verb == "set" ? given == 4
                                    : given == 2 || given == 3;
  if (!fits) return usage("wrong operands for " + verb);
  if (sizeText && verb != "get") return usage("--size is for get");
  std::size_t size = kDefaultSize;
  if (sizeText) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(sizeText->c_str(), &end, 10);
    // strtoull on its own accepts leading spaces and a sign, and wraps "-1" to a huge number. The
    // digits-only test rejects those, so " 5" and "-1" fail, while "0" passes.
    const bool digits =
        !sizeText->empty() && sizeText->find_first_not_of("0123456789") == std::string::npos;
    if (!digits || *end != '\0' || n > kLargestSize)
      return usage("--size is a number of characters up to " + std::to_string(kLargestSize));
    size = static_cast<std::size_t>(n);
  }

  std::unique_ptr<zv::Platform> machine = openMachine("ini", operands[0]);
  if (!machine) return 1;
  try {
    std::string file = operands[2];
    // An empty FILE is passed on unchanged. "win.ini" becomes windowsDirectory() + "\win.ini",
    // while "C:\x.ini" and "\\srv\x.ini" stay as typed.
    if (!file.empty() && !isFullWindowsPath(file))
      file = machine->system().windowsDirectory() + "\\" + file;
    const std::string& section = operands[3];
    if (verb == "get") {
      const std::string value = machine->profiles().getString(section, operands[4], "", size, file);
      std::fwrite(value.data(), 1, value.size(), stdout);
      std::fputs("\n", stdout);
      return 0;
    }
    // A missing key (delete with two operands) removes the whole section, and a missing value (any
    // delete) removes the key. Only set passes both.
    const std::optional<std::string> key =
        given >= 3 ? std::optional<std::string>(operands[4]) : std::nullopt;
    const std::optional<std::string> value =
        verb == "set" ? std::optional<std::string>(operands[5]) : std::nullopt;
    // The last error is cleared first, so the message reports what this write set rather than a
    // leftover from an earlier call.
    machine->setLastError(0);
    if (!machine->profiles().writeString(section, key, value, file)) {
      std::fprintf(stderr, "zovodav-machine ini: WritePrivateProfileStringA returned FALSE: %s\n",
                   errorText(machine->lastError()).c_str());
      return 1;
    }
    return 0;
  } catch (const zv::RuntimeError& e) {
    std::fprintf(stderr, "zovodav-machine ini: %s (%d)\n", e.description().c_str(), e.number());
    return 1;
  }
}

}  // namespace zvm
