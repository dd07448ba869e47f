/*
 * Implements the encrypt and decrypt commands. It checks the operands, confirms that the machine
 * folder holds machine.ini or registry.reg, and reads the whole input file into memory. It then
 * runs the configuration cipher over that buffer in place and writes the result through a
 * temporary file that is renamed over the target. Errors from the key file or the data arrive as
 * zv::RuntimeError and explain turns each into one stderr line. Encryption first creates the
 * secrets folder and the key if needed; decryption needs a key that already exists.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/components/aes_config_cipher.h"
#include "platform/emulated/host_fd.h"
#include "util/errors.h"

namespace zvm {

namespace {

const char kHelp[] =
    "usage: zovodav-machine encrypt <machine> <in> <out>\n"
    "       zovodav-machine decrypt <machine> <in> <out>\n"
    "\n"
    "Applies the machine's configuration cipher, the one ZOVOdav decrypts wpConfig.xml with,\n"
    "to the file <in> and writes the result to <out>. <in> and <out> are host paths and may\n"
    "be the same file; <out> is replaced in one step, never left half written.\n"
    "\n"
    "The cipher is AES-256-GCM under the key in <machine>/secrets/config.key (64 hex digits);\n"
    "the cipher text is one line of base64. encrypt creates the key when the machine has\n"
    "none. decrypt refuses a file that was changed or encrypted under another key. Decrypted\n"
    "output is readable by its owner only.\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line on stderr), 2 wrong usage.\n";

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Opening a directory read-only succeeds, so fstat is what rejects it, with the EISDIR text. Every
// failure leaves strerror text in error and returns false.
bool readFile(const std::string& path, std::string& bytes, std::string& error) {
  const zv::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = std::strerror(EISDIR);
    return false;
  }
  if (!zv::readAllFd(in.get(), bytes)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

// Written beside the target and renamed over it.
bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string& error) {
  // mkstemp rewrites the six X's in place, so tmp then holds the real temporary name that rename
  // and unlink use. The temporary sits beside path, so rename replaces the target in one step on
  // the same filesystem.
  std::string tmp = path + ".XXXXXX";
  const zv::UniqueFd out(::mkstemp(tmp.data()));
  if (!out.valid()) {
    error = std::strerror(errno);
    return false;
  }
  // The steps short-circuit in order: set the mode, write, fsync, then rename. The data is on disk
  // before the name changes, and errno from the first failing step feeds the message. fchmod is
  // needed because mkstemp creates the file with mode 0600.
  const bool ok = ::fchmod(out.get(), mode) == 0 && zv::writeAllFd(out.get(), bytes) &&
                  ::fsync(out.get()) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
  // On any failure, a rename failure included, the temporary file is removed, so the target keeps
  // its old content.
  if (!ok) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
  }
  return ok;
}

// The three known cipher error numbers become sentences that name the key file or the input. Any
// other number shows the error's own description followed by its number in parentheses.
std::string explain(const zv::RuntimeError& e, const std::string& machine, const std::string& in) {
  const std::string keyFile = zv::configKeyPath(machine);
  switch (e.number()) {
    case zv::cipher_err::kNoKey:
      return "the machine has no configuration key (" + keyFile + ")";
    case zv::cipher_err::kBadKey:
      return keyFile + " does not hold a 32-byte key in hex";
    case zv::cipher_err::kBadData:
      return "'" + in +
             "' does not decrypt with this machine's key (not a cipher text, changed, "
             "truncated, or encrypted under another key)";
    default:
      return e.description() + " (" + std::to_string(e.number()) + ")";
  }
}

}  // namespace

// args excludes the command word. A -h or --help anywhere prints help and exits 0. Any other
// argument that starts with '-' and is longer than one character is an unknown option, so a lone
// "-" passes as an operand.
int cipherCommand(const std::vector<std::string>& args, bool encrypt) {
  const char* name = encrypt ? "encrypt" : "decrypt";
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "zovodav-machine %s: unknown option '%s'\n\n%s", name, a.c_str(), kHelp);
      return 2;
    }
    operands.push_back(a);
  }
  if (operands.size() != 3) {
    std::fprintf(stderr, "zovodav-machine %s: expected <machine> <in> <out>\n\n%s", name, kHelp);
    return 2;
  }
  const std::string& machine = operands[0];
  const std::string& in = operands[1];
  const std::string& out = operands[2];

  if (!isDir(machine)) {
    std::fprintf(stderr, "zovodav-machine %s: no machine folder '%s'\n", name, machine.c_str());
    return 1;
  }
  // A mistyped folder that happens to exist must not receive a key.
  if (!exists(machine + "/machine.ini") && !exists(machine + "/registry.reg")) {
    std::fprintf(stderr, "zovodav-machine %s: '%s' is not a machine folder (no machine.ini)\n",
                 name, machine.c_str());
    return 1;
  }

  std::string text;
  std::string error;
  if (!readFile(in, text, error)) {
    std::fprintf(stderr, "zovodav-machine %s: cannot read '%s': %s\n", name, in.c_str(),
                 error.c_str());
    return 1;
  }
  // The capacity handed to the cipher is size + 512, cast to int32_t. This check keeps that sum
  // within INT32_MAX, so for example a file of INT32_MAX - 511 bytes is refused.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 512) {
    std::fprintf(stderr, "zovodav-machine %s: '%s' is too large\n", name, in.c_str());
    return 1;
  }

  try {
    const std::string keyFile = zv::configKeyPath(machine);
    if (encrypt) {
      ::mkdir((machine + "/secrets").c_str(), 0700);
      zv::ensureConfigKey(keyFile);
    }
    zv::AesConfigCipher cipher(keyFile);
    // The cipher works on text in place and receives the input size plus 512 as its capacity.
    const auto capacity = static_cast<int32_t>(text.size() + 512);
    if (encrypt) {
      cipher.EncryptData(text, capacity);
    } else {
      cipher.DecryptData(text, capacity);
    }
  } catch (const zv::RuntimeError& e) {
    std::fprintf(stderr, "zovodav-machine %s: %s\n", name, explain(e, machine, in).c_str());
    return 1;
  }

  // Cipher text gets mode 0644 and plain text 0600, so a decrypted file stays readable by its
  // owner only. The write happens only after the cipher succeeded, so a failed run never touches
  // out, even when out is the same file as in.
  if (!writeFileAtomically(out, text, encrypt ? 0644 : 0600, error)) {
    std::fprintf(stderr, "zovodav-machine %s: cannot write '%s': %s\n", name, out.c_str(),
                 error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace zvm
