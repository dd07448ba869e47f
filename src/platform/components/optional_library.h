#pragma once
// libcurl, libzip and libcrypto, loaded with dlopen the first time a component needs them, so a
// run that creates no network, zip or cipher component never maps them. Each is loaded once per
// process; a library that cannot be loaded (or lacks a symbol) is reported every time it is asked
// for.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zip.h>

#include <string>

namespace zv {

struct CurlApi {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

struct ZipApi {
  decltype(&zip_open) open;
  decltype(&zip_discard) discard;
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_stat_index) stat_index;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fread) fread;
  decltype(&zip_fclose) fclose;
  decltype(&zip_file_strerror) file_strerror;
  decltype(&zip_error_init_with_code) error_init_with_code;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_error_fini) error_fini;
};

struct CryptoApi {
  decltype(&EVP_CIPHER_CTX_new) cipher_ctx_new;
  decltype(&EVP_CIPHER_CTX_free) cipher_ctx_free;
  decltype(&EVP_CIPHER_CTX_ctrl) cipher_ctx_ctrl;
  decltype(&EVP_aes_256_gcm) aes_256_gcm;
  decltype(&EVP_EncryptInit_ex) encrypt_init_ex;
  decltype(&EVP_EncryptUpdate) encrypt_update;
  decltype(&EVP_EncryptFinal_ex) encrypt_final_ex;
  decltype(&EVP_DecryptInit_ex) decrypt_init_ex;
  decltype(&EVP_DecryptUpdate) decrypt_update;
  decltype(&EVP_DecryptFinal_ex) decrypt_final_ex;
  decltype(&RAND_bytes) rand_bytes;
};

// The loaded API; raises RuntimeError -2147024770 (module not found, as a COM class whose DLL
// needs a missing library) naming the library and dlerror's reason. curl's global state is set
// up once, here, before any thread uses it.
const CurlApi& curlApi();
const ZipApi& zipApi();
const CryptoApi& cryptoApi();

// The loader itself, for any soname: the handle, or nullptr and the reason in `error`.
void* loadLibrary(const char* soname, std::string& error);
// The symbol, or nullptr and the reason in `error`.
void* librarySymbol(void* handle, const char* name, std::string& error);

}  // namespace zv
