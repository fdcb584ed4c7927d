// crypto_calls.h: the few OpenSSL calls the meters make, loaded with libcrypto when first needed.
//
// Only the usage record (a SHA-256 of the device id) and the updater (the manifest's Ed25519
// signature, the download's SHA-256) use OpenSSL, and most runs do neither, so the binary
// does not link libcrypto: loading and relocating it was a noticeable part of every start.
// The first of these calls opens it by soname and takes the calls below, declared from
// OpenSSL's own header so every call keeps its type. Only the meters use this.
#pragma once

#include <openssl/evp.h>

#include <expected>
#include <string>

namespace hk::meters {

struct CryptoCalls {
  decltype(EVP_DecodeBlock)* decode_block = nullptr;
  decltype(EVP_PKEY_new_raw_public_key)* pkey_new_raw_public_key = nullptr;
  decltype(EVP_PKEY_free)* pkey_free = nullptr;
  decltype(EVP_MD_CTX_new)* md_ctx_new = nullptr;
  decltype(EVP_MD_CTX_free)* md_ctx_free = nullptr;
  decltype(EVP_DigestVerifyInit)* digest_verify_init = nullptr;
  decltype(EVP_DigestVerify)* digest_verify = nullptr;
  decltype(EVP_DigestInit_ex)* digest_init_ex = nullptr;
  decltype(EVP_DigestUpdate)* digest_update = nullptr;
  decltype(EVP_DigestFinal_ex)* digest_final_ex = nullptr;
  decltype(EVP_Digest)* digest = nullptr;
  decltype(EVP_sha256)* sha256 = nullptr;
};

/// The calls, loaded on the first call (also when two come together); fails, on this call and
/// every later one, with the loader's reason.
[[nodiscard]] std::expected<const CryptoCalls*, std::string> crypto_calls();

}  // namespace hk::meters
