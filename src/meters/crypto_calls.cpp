/*
 * Fills a table of libcrypto function pointers at run time and keeps it, or the reason it could
 * not be filled, for the rest of the process.
 */
#include "meters/crypto_calls.h"

#include <openssl/opensslv.h>

#include <fmt/format.h>

#include "core/system_library.h"

namespace hk::meters {
namespace {

std::expected<CryptoCalls, std::string> load() {
  // The soname of the OpenSSL these headers belong to ("libcrypto.so.3").
  const std::string soname = fmt::format("libcrypto.so.{}", OPENSSL_VERSION_MAJOR);
  return SystemLibrary::load<CryptoCalls>(soname.c_str(), [](SystemLibrary& library, CryptoCalls& calls) {
    // The member's type comes from the header but the symbol is only a string, so the compiler
    // cannot notice a name that belongs to another function.
    library.find(calls.decode_block, "EVP_DecodeBlock");
    library.find(calls.pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
    library.find(calls.pkey_free, "EVP_PKEY_free");
    library.find(calls.md_ctx_new, "EVP_MD_CTX_new");
    library.find(calls.md_ctx_free, "EVP_MD_CTX_free");
    library.find(calls.digest_verify_init, "EVP_DigestVerifyInit");
    library.find(calls.digest_verify, "EVP_DigestVerify");
    library.find(calls.digest_init_ex, "EVP_DigestInit_ex");
    library.find(calls.digest_update, "EVP_DigestUpdate");
    library.find(calls.digest_final_ex, "EVP_DigestFinal_ex");
    library.find(calls.digest, "EVP_Digest");
    library.find(calls.sha256, "EVP_sha256");
  });
}

}  // namespace

std::expected<const CryptoCalls*, std::string> crypto_calls() {
  static const std::expected<CryptoCalls, std::string> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  // Points into the static above, so callers share one table and must not free it.
  return &*loaded;
}

}  // namespace hk::meters
