#include "run/config_decryption.h"

#include <cstdint>
#include <limits>
#include <new>

#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "util/errors.h"

namespace zv {

namespace {

constexpr size_t kCapacitySlack = 512;

// Length + 512 as the Long the library takes; past that VB overflows.
int32_t capacityFor(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kCapacitySlack) {
    throw RuntimeError(err::kOverflow);
  }
  return static_cast<int32_t>(length + kCapacitySlack);
}

}  // namespace

std::string EncDecXML(Run& run, bool encrypt, const std::string& path) {
  int number = 0;
  std::string description;
  try {
    const std::string text = run.os.files().readAll(path);
    // TextStream.ReadAll raises on an empty file; there is no piece to process either.
    if (text.empty()) throw RuntimeError(err::kInputPastEnd);

    ConfigCipher& cipher = run.os.configCipher();
    const size_t pieceSize = static_cast<size_t>(capacityFor(text.size()));
    std::string result;
    for (size_t start = 0; start < text.size(); start += pieceSize) {
      std::string piece = text.substr(start, pieceSize);
      const int32_t capacity = capacityFor(piece.size());
      if (encrypt) {
        cipher.EncryptData(piece, capacity);
      } else {
        cipher.DecryptData(piece, capacity);
      }
      result += piece;
    }
    WriteLog(run, "ModComman", "EncDecXML", "INFO",
             encrypt ? "File encrypted successfully." : "File decrypted successfully.");
    return result;
  } catch (const std::exception& e) {
    const RuntimeError vb = asRuntimeError(e);
    number = vb.number();
    description = vb.description();
  }
  // Logged once the file's text is released, so an out-of-memory end still has room to write.
  LogErrorNumber(run, "ModComman", "EncDecXML", number, description);
  CloseAll(run);
}

}  // namespace zv
