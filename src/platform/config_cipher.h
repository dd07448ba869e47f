#pragma once
// The agent's configuration cipher, QEncDec: EncryptData / DecryptData on wpConfig.xml's text.
#include <cstdint>
#include <string>

#include "util/errors.h"

namespace zv {

// What a cipher failure raises, as the Windows crypto API numbers it (HRESULTs as VB's Long), so
// an error record says which side failed: the data, the key, or the library itself.
namespace cipher_err {
// NTE_BAD_DATA: not base64, too short to hold nonce and tag, or does not authenticate (tampered
// with, or encrypted under another key).
constexpr int kBadData = hr::kBadData;
// NTE_BAD_KEY: the key file holds no 32-byte key.
constexpr int kBadKey = hr::kBadKey;
// NTE_BAD_KEYSET: the machine has no key file.
constexpr int kNoKey = hr::kBadKeyset;
// NTE_FAIL: the crypto library or the random source failed.
constexpr int kFailed = hr::kCryptFailed;
}  // namespace cipher_err

class ConfigCipher {
 public:
  virtual ~ConfigCipher() = default;

  // EncryptData(buffer, capacity) / DecryptData(buffer, capacity): the text in `buffer` is
  // replaced by its transformation. `capacity` is the caller's buffer size, text length + 512;
  // the library's fixed buffer could not grow, ours can, so a result longer than the capacity
  // (the base64 cipher text of any text over ~1.4 KB) is returned whole, never cut.
  // Raises RuntimeError: 5 when capacity is negative or smaller than the text, cipher_err
  // numbers otherwise. On failure the buffer keeps its text.
  virtual void EncryptData(std::string& buffer, int32_t capacity) = 0;
  virtual void DecryptData(std::string& buffer, int32_t capacity) = 0;
};

}  // namespace zv
