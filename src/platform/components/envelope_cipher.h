#pragma once
// The envelope cipher class: the machine's configuration cipher, so the data center (and
// `zovodav-machine decrypt`) can read an envelope's CDATA with the machine's key.
#include <string>

#include "platform/components.h"
#include "platform/components/aes_config_cipher.h"

namespace zv {

class AesEnvelopeCipher : public EnvelopeCipherComponent {
 public:
  explicit AesEnvelopeCipher(std::string keyFile) : cipher_(std::move(keyFile)) {}
  // Raises the cipher's RuntimeError (no key, bad key, library failure).
  std::string encrypt(const std::string& document) override {
    std::string buffer = document;
    cipher_.EncryptData(buffer, static_cast<int32_t>(buffer.size() + 512));
    return buffer;
  }

 private:
  AesConfigCipher cipher_;
};

}  // namespace zv
