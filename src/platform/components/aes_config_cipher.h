#pragma once
// The configuration cipher: AES-256-GCM under the machine's key, the cipher text as one line of
// base64 over nonce (12 bytes) || cipher text || tag (16 bytes).
//
// The key file holds the 32-byte key as 64 hex digits and a line break, so it can be read and
// copied with a text editor; blanks and line breaks around the digits are ignored.
#include <cstdint>
#include <string>

#include "platform/config_cipher.h"

namespace zv {

class AesConfigCipher : public ConfigCipher {
 public:
  // `keyFile` is a host path. It is read on every call: a key created after this object (by
  // zovodav-machine) is used at once, and the key is not kept in memory between calls.
  explicit AesConfigCipher(std::string keyFile);

  void EncryptData(std::string& buffer, int32_t capacity) override;
  void DecryptData(std::string& buffer, int32_t capacity) override;

 private:
  std::string keyFile_;
};

// <machine>/secrets/config.key
std::string configKeyPath(const std::string& machineRoot);

// Creates the key file (mode 0600) with a fresh random key unless it exists: true when created.
// An existing file is never replaced, not even by a racing creator, since text encrypted under
// it would be lost. The folder must exist. Raises RuntimeError (cipher_err::kFailed, or 70/76
// for the file) on failure.
bool ensureConfigKey(const std::string& keyFile);

}  // namespace zv
