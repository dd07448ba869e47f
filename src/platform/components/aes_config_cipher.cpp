/*
 * Encrypts and decrypts configuration text with AES-256-GCM through the functions cryptoApi()
 * supplies, and creates the key file those operations read. Each EncryptData or DecryptData call
 * first checks the buffer against its capacity. It then reads and parses the hex key file into a
 * Key that wipes itself on scope exit, runs one GCM context, and replaces the buffer with the
 * result. The sealed layout is nonce, cipher text and tag end to end, base64-encoded. Every
 * failure leaves through fail(), which throws a RuntimeError carrying the number.
 */
#include "platform/components/aes_config_cipher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>  // explicit_bzero
#include <memory>
#include <utility>

#include "platform/components/base64.h"
#include "platform/components/optional_library.h"
#include "platform/emulated/atomic_file.h"
#include "platform/emulated/host_fd.h"
#include "util/errors.h"

namespace zv {

namespace {

// AES-256 key length; the key file must hold twice this many hex digits, so 64.
constexpr size_t kKeySize = 32;
// The nonce length is set explicitly on every context with EVP_CTRL_GCM_SET_IVLEN, and the nonce
// fills the first bytes of every sealed text.
constexpr size_t kNonceSize = 12;
// The tag is taken from the end of every sealed text, so a decoded text shorter than nonce plus
// tag (28 bytes) is bad data.
constexpr size_t kTagSize = 16;
constexpr char kSource[] = "QEncDec";

// Known cipher_err numbers get a fixed message with kSource as source; any other number, such as
// err::kPermissionDenied, is thrown with the number alone.
[[noreturn]] void fail(int number) {
  switch (number) {
    case cipher_err::kBadData:
      throw RuntimeError(number, "Bad Data.", kSource);
    case cipher_err::kBadKey:
      throw RuntimeError(number, "Bad Key.", kSource);
    case cipher_err::kNoKey:
      throw RuntimeError(number, "Keyset does not exist", kSource);
    case cipher_err::kFailed:
      throw RuntimeError(number, "An internal error occurred.", kSource);
    default:
      throw RuntimeError(number);
  }
}

// Lets unique_ptr release contexts through the same loaded crypto API that created them.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { cryptoApi().cipher_ctx_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A null context from the library becomes kFailed, so callers never hold a null CipherCtx.
CipherCtx newContext(const CryptoApi& c) {
  CipherCtx ctx(c.cipher_ctx_new());
  if (!ctx) fail(cipher_err::kFailed);
  return ctx;
}

// Key bytes that are wiped when they go out of scope.
struct Key {
  Key() = default;
  // Copies are deleted so the key bytes live in one place, which the destructor wipes.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { explicit_bzero(bytes, sizeof bytes); }
  unsigned char bytes[kKeySize] = {};
};

// Erases a secret text before its memory is given back.
struct Wiped {
  explicit Wiped(std::string& s) : text(s) {}
  // Wipes through the reference, so it clears whatever the referenced string holds at scope exit.
  ~Wiped() {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
  }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  std::string& text;
};

// Accepts either letter case; -1 marks a non-hex character so readKey can reject the whole key.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A missing file or path component gives kNoKey; any other open failure is reported as permission
// denied.
void readKey(const std::string& keyFile, Key& key) {
  UniqueFd in(openRegularFile(keyFile, O_RDONLY));
  if (!in.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) fail(cipher_err::kNoKey);
    fail(err::kPermissionDenied);
  }
  // A key file is 65 bytes; anything much longer is not one.
  char text[256];
  size_t size = 0;
  // Reads until end of file or until 256 bytes are in; EINTR retries, and other read errors become
  // device I/O failures.
  while (size < sizeof text) {
    const ssize_t n = ::read(in.get(), text + size, sizeof text - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(err::kDeviceIo);
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  // Trims blanks at both ends, so digits followed by "\r\n" still parse; blanks between digits
  // make the length or a digit check fail.
  size_t begin = 0;
  size_t end = size;
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  // Exactly 64 characters must remain; the loop stops at the first bad pair, e.g. "g0" gives hi =
  // -1 and ok = false.
  bool ok = end - begin == 2 * kKeySize;
  for (size_t i = 0; ok && i < kKeySize; ++i) {
    const int hi = hexDigit(text[begin + 2 * i]);
    const int lo = hexDigit(text[begin + 2 * i + 1]);
    ok = hi >= 0 && lo >= 0;
    if (ok) key.bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  // The text is wiped before any throw, so the key digits never stay on the stack, even for a bad
  // key.
  explicit_bzero(text, sizeof text);
  if (!ok) fail(cipher_err::kBadKey);
}

// A negative capacity, or a buffer already longer than the capacity, is an invalid call.
void checkCapacity(const std::string& buffer, int32_t capacity) {
  if (capacity < 0 || buffer.size() > static_cast<size_t>(capacity)) fail(err::kInvalidCall);
}

unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

AesConfigCipher::AesConfigCipher(std::string keyFile) : keyFile_(std::move(keyFile)) {}

void AesConfigCipher::EncryptData(std::string& buffer, int32_t capacity) {
  checkCapacity(buffer, capacity);
  const CryptoApi& c = cryptoApi();
  // The key is read afresh per call and wiped when Key leaves scope, also when a later step
  // throws.
  Key key;
  readKey(keyFile_, key);

  const size_t size = buffer.size();
  // Cipher text is as long as the plain text, e.g. 10 plain bytes give 12 + 10 + 16 = 38 sealed
  // bytes and 52 base64 characters.
  std::string sealed(kNonceSize + size + kTagSize, '\0');
  unsigned char* nonce = bytesOf(sealed);
  unsigned char* body = nonce + kNonceSize;
  // A fresh random nonce per call makes the same text encrypt differently each time.
  if (c.rand_bytes(nonce, static_cast<int>(kNonceSize)) != 1) fail(cipher_err::kFailed);

  CipherCtx ctx = newContext(c);
  int written = 0;
  int last = 0;
  // The cipher and nonce length are set before key and nonce. The update is skipped for empty
  // input. Written plus last must equal the input size, since GCM does not pad.
  if (c.encrypt_init_ex(ctx.get(), c.aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      c.cipher_ctx_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) !=
          1 ||
      c.encrypt_init_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1 ||
      (size > 0 &&
       c.encrypt_update(ctx.get(), body, &written, bytesOf(buffer), static_cast<int>(size)) != 1) ||
      c.encrypt_final_ex(ctx.get(), body + written, &last) != 1 ||
      static_cast<size_t>(written) + static_cast<size_t>(last) != size ||
      c.cipher_ctx_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), body + size) !=
          1) {
    fail(cipher_err::kFailed);
  }
  // The caller's buffer changes only here; every earlier failure leaves it as it was.
  buffer = base64Encode(sealed);
}

void AesConfigCipher::DecryptData(std::string& buffer, int32_t capacity) {
  checkCapacity(buffer, capacity);
  const CryptoApi& c = cryptoApi();
  Key key;
  readKey(keyFile_, key);

  std::string sealed;
  // Text that does not decode, or decodes to under 28 bytes, is bad data before any cipher work.
  if (!base64Decode(buffer, sealed) || sealed.size() < kNonceSize + kTagSize) {
    fail(cipher_err::kBadData);
  }
  // Cipher text length, e.g. 38 sealed bytes leave 10.
  const size_t size = sealed.size() - kNonceSize - kTagSize;
  const unsigned char* nonce = bytesOf(sealed);
  // GCM_SET_TAG takes a writable pointer although it only reads the tag.
  unsigned char tag[kTagSize];
  std::memcpy(tag, nonce + kNonceSize + size, kTagSize);

  std::string plain(size, '\0');
  // plain is wiped on every exit; after the swap it holds the caller's old text, which is then
  // wiped instead.
  Wiped wipePlain(plain);
  CipherCtx ctx = newContext(c);
  int written = 0;
  int last = 0;
  if (c.decrypt_init_ex(ctx.get(), c.aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      c.cipher_ctx_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) !=
          1 ||
      c.decrypt_init_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1) {
    fail(cipher_err::kFailed);
  }
  // The tag is set after the update and checked by the final call, so a wrong key or an altered
  // nonce, body or tag fails here as bad data.
  if ((size > 0 && c.decrypt_update(ctx.get(), bytesOf(plain), &written, nonce + kNonceSize,
                                    static_cast<int>(size)) != 1) ||
      c.cipher_ctx_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      c.decrypt_final_ex(ctx.get(), bytesOf(plain) + written, &last) != 1) {
    // Text that does not authenticate is never handed out, not even in part.
    fail(cipher_err::kBadData);
  }
  buffer.swap(plain);
}

std::string configKeyPath(const std::string& machineRoot) {
  return machineRoot + "/secrets/config.key";
}

bool ensureConfigKey(const std::string& keyFile) {
  // Any existing path counts as an existing key and is left alone.
  if (::access(keyFile.c_str(), F_OK) == 0) return false;

  const CryptoApi& c = cryptoApi();
  Key key;
  // Random key bytes become lower-case hex, high nibble first, e.g. byte 0x3c gives "3" then "c".
  if (c.rand_bytes(key.bytes, static_cast<int>(kKeySize)) != 1) fail(cipher_err::kFailed);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  Wiped wipeText(text);
  // 64 digits plus the line break.
  text.reserve(2 * kKeySize + 1);
  for (unsigned char b : key.bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  text += '\n';

  // Linked into place: a reader never sees half a key, and a key another process created
  // meanwhile is never replaced.
  ReplaceOptions options;
  options.mode = 0600;
  options.keepExisting = true;
  // keepExisting makes a creator that lost a race get EEXIST, reported as false like the access
  // check.
  const int error = replaceFileAtomically(keyFile, text, options);
  if (error == 0) return true;
  if (error == EEXIST) return false;
  // Other errors map to path not found, device I/O, or permission denied for everything else.
  fail(error == ENOENT || error == ENOTDIR ? err::kPathNotFound
       : error == EIO || error == ENOSPC   ? err::kDeviceIo
                                           : err::kPermissionDenied);
}

}  // namespace zv
