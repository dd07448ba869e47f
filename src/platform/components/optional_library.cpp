/*
 * Maps libcurl, libzip and libcrypto with dlopen on first use and resolves the symbols each one
 * needs into a struct of function pointers. loadedOnce runs the matching loader once per process
 * under call_once and caches the whole outcome, including the failure text. Every later call
 * returns the same API or raises the same error again. A loader binds its symbols in a
 * short-circuited && chain, so it stops at the first missing one, and the reason that lookup gave
 * is kept in the error text.
 */
#include "platform/components/optional_library.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/errors.h"

namespace zv {

namespace {

// The outcome of the one attempt to load a library: the API, or why there is none.
template <typename Api>
struct Loaded {
  // Value-initialized, so any pointer that was never bound is null.
  Api api{};
  std::string error;
};

// Stores the cast pointer even when it is null and reports whether the symbol was found;
// librarySymbol fills `error` only on a miss.
template <typename Fn>
bool bind(void* handle, const char* name, Fn& out, std::string& error) {
  void* sym = librarySymbol(handle, name, error);
  out = reinterpret_cast<Fn>(sym);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return sym != nullptr;
}

[[noreturn]] void raiseMissing(const std::string& why) {
  // The reason from dlerror goes inside the parentheses, so the raised description names both the
  // library and the failing lookup.
  throw RuntimeError(err::kModuleNotFound, "The specified module could not be found. (" + why + ")",
                     "ZOVOdav");
}

Loaded<CurlApi> loadCurl() {
  Loaded<CurlApi> l;
  void* h = loadLibrary("libcurl.so.4", l.error);
  if (h == nullptr) return l;
  CurlApi& a = l.api;
  // curl_global_init is needed only once, here, so it is bound into a local and not kept in
  // CurlApi.
  decltype(&curl_global_init) globalInit = nullptr;
  const bool ok = bind(h, "curl_global_init", globalInit, l.error) &&
                  bind(h, "curl_easy_init", a.easy_init, l.error) &&
                  bind(h, "curl_easy_setopt", a.easy_setopt, l.error) &&
                  bind(h, "curl_easy_perform", a.easy_perform, l.error) &&
                  bind(h, "curl_easy_getinfo", a.easy_getinfo, l.error) &&
                  bind(h, "curl_easy_cleanup", a.easy_cleanup, l.error) &&
                  bind(h, "curl_easy_strerror", a.easy_strerror, l.error) &&
                  bind(h, "curl_slist_append", a.slist_append, l.error) &&
                  bind(h, "curl_slist_free_all", a.slist_free_all, l.error);
  if (!ok) return l;
  // When global init fails, the bound pointers stay in the result, but the error text is now set,
  // so loadedOnce raises on every request.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.error = "libcurl.so.4: curl_global_init failed";
    return l;
  }
  return l;
}

Loaded<ZipApi> loadZip() {
  Loaded<ZipApi> l;
  void* h = loadLibrary("libzip.so.4", l.error);
  if (h == nullptr) return l;
  ZipApi& a = l.api;
  // The chain's value is discarded: a failed bind has already put its reason in l.error, and
  // loadedOnce judges by that alone.
  bind(h, "zip_open", a.open, l.error) && bind(h, "zip_discard", a.discard, l.error) &&
      bind(h, "zip_get_num_entries", a.get_num_entries, l.error) &&
      bind(h, "zip_stat_index", a.stat_index, l.error) &&
      bind(h, "zip_file_get_external_attributes", a.file_get_external_attributes, l.error) &&
      bind(h, "zip_fopen_index", a.fopen_index, l.error) &&
      bind(h, "zip_fread", a.fread, l.error) && bind(h, "zip_fclose", a.fclose, l.error) &&
      bind(h, "zip_file_strerror", a.file_strerror, l.error) &&
      bind(h, "zip_error_init_with_code", a.error_init_with_code, l.error) &&
      bind(h, "zip_error_strerror", a.error_strerror, l.error) &&
      bind(h, "zip_error_fini", a.error_fini, l.error);
  return l;
}

Loaded<CryptoApi> loadCrypto() {
  Loaded<CryptoApi> l;
  void* h = loadLibrary("libcrypto.so.3", l.error);
  if (h == nullptr) return l;
  CryptoApi& a = l.api;
  bind(h, "EVP_CIPHER_CTX_new", a.cipher_ctx_new, l.error) &&
      bind(h, "EVP_CIPHER_CTX_free", a.cipher_ctx_free, l.error) &&
      bind(h, "EVP_CIPHER_CTX_ctrl", a.cipher_ctx_ctrl, l.error) &&
      bind(h, "EVP_aes_256_gcm", a.aes_256_gcm, l.error) &&
      bind(h, "EVP_EncryptInit_ex", a.encrypt_init_ex, l.error) &&
      bind(h, "EVP_EncryptUpdate", a.encrypt_update, l.error) &&
      bind(h, "EVP_EncryptFinal_ex", a.encrypt_final_ex, l.error) &&
      bind(h, "EVP_DecryptInit_ex", a.decrypt_init_ex, l.error) &&
      bind(h, "EVP_DecryptUpdate", a.decrypt_update, l.error) &&
      bind(h, "EVP_DecryptFinal_ex", a.decrypt_final_ex, l.error) &&
      bind(h, "RAND_bytes", a.rand_bytes, l.error);
  return l;
}

// The one attempt per process to load an API, and its outcome every time it is asked for.
template <typename Api, Loaded<Api> (*Load)()>
const Api& loadedOnce() {
  // These statics exist once per template instantiation, so curl, zip and crypto each have their
  // own flag and result.
  static std::once_flag once;
  static Loaded<Api> loaded;
  // Concurrent first callers wait until Load finishes, and then all see the same result.
  std::call_once(once, [] { loaded = Load(); });
  // Failure is sticky: the load is never tried again, and each request raises with the reason from
  // the first attempt.
  if (!loaded.error.empty()) raiseMissing(loaded.error);
  return loaded.api;
}

}  // namespace

void* loadLibrary(const char* soname, std::string& error) {
  // Never unloaded: components and their threads may use it until the process ends.
  void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = ::dlerror();
    // When dlerror gives no text, the soname itself becomes the reason, so `error` is never left
    // empty on failure.
    error = why != nullptr ? why : soname;
  }
  return h;
}

void* librarySymbol(void* handle, const char* name, std::string& error) {
  ::dlerror();
  void* sym = ::dlsym(handle, name);
  if (sym == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : name;
  }
  return sym;
}

// Each accessor raises when its library could not be loaded, so a component that calls one in its
// constructor fails at creation.
const CurlApi& curlApi() { return loadedOnce<CurlApi, loadCurl>(); }
const ZipApi& zipApi() { return loadedOnce<ZipApi, loadZip>(); }
const CryptoApi& cryptoApi() { return loadedOnce<CryptoApi, loadCrypto>(); }

}  // namespace zv
