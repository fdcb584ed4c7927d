/*
 * Fetches the update manifest and its separate signature, and hands out the content only once the
 * signature fits the build's key. fetch_signed_manifest keeps a fixed order: address test, both
 * downloads, verify_ed25519 over the raw bytes, and parsing last. read_manifest_build then reads
 * one platform's entry of the parsed manifest and accepts it only when address, size and hash are
 * all usable. A failed fetch carries a kind, so the caller can tell an unreachable server from a
 * refused or unreadable manifest.
 */
#include "meters/update_manifest.h"

#include <memory>

#include <fmt/format.h>

#include "core/text.h"
#include "http/http_failure.h"
#include "meters/crypto_calls.h"

namespace hk::meters {
namespace {

constexpr std::size_t kMaxManifest = 1024 * 1024;
// Ample for 64 signature bytes, which are 88 characters of base64.
constexpr std::size_t kMaxSignature = 4096;
constexpr std::string_view kNoBuildFields = "The update server's manifest has no address, size or hash for this computer";

std::expected<std::string, std::string> decode_base64(const CryptoCalls& api, std::string_view text, std::size_t want) {
  std::string_view trimmed = trim(text);
  if (trimmed.empty() || trimmed.size() % 4 != 0) return std::unexpected(std::string("not base64"));
  // Room for 3 bytes per 4 characters, padding included; the padding is cut off afterwards. A
  // 32-byte key has 44 characters ending in "=": 44 / 4 * 3 = 33, less 1 is 32. A 64-byte
  // signature has 88 ending in "==": 66 less 2 is 64.
  std::string out(trimmed.size() / 4 * 3, '\0');
  int n = api.decode_block(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(trimmed.data()), static_cast<int>(trimmed.size()));
  if (n < 0) return std::unexpected(std::string("not base64"));
  std::size_t pad = trimmed.ends_with("==") ? 2 : trimmed.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  if (out.size() != want) return std::unexpected(fmt::format("{} bytes instead of {}", out.size(), want));
  return out;
}

// One of the two files, fetched fresh: a query of the time keeps caches from answering an old
// one. A redirect is an answer like any other status outside 200 to 299.
std::expected<std::string, ManifestFailure> fetch_file(const std::string& address, std::string_view name,
                                                       std::int64_t now_ms, std::size_t cap, const HttpCaller& base) {
  OutgoingRequest request;
  request.url = fmt::format("{}?t={}", address, now_ms);
  request.max_body = cap;
  HttpCaller caller = base;
  caller.limits = kServiceHttpLimits;
  caller.redirects = Redirects::None;
  auto answer = send_http(request, caller);
  if (!answer) return std::unexpected(ManifestFailure{ManifestFailure::Kind::Unreachable, answer.error().text});
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(
        ManifestFailure{ManifestFailure::Kind::Unreachable, fmt::format("{} answered {}", name, answer->status)});
  }
  return std::move(answer->body);
}

bool is_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

bool is_https_address(std::string_view url) {
  std::string lower = to_lower(trim(url));
  return lower.starts_with("https://") && lower.size() > 8;
}

std::expected<Json, ManifestFailure> fetch_signed_manifest(std::string_view address, std::int64_t now_ms,
                                                           std::string_view public_key_b64, const HttpCaller& base) {
  std::string url(trim(address));
  if (url.empty()) return std::unexpected(ManifestFailure{ManifestFailure::Kind::Refused, "This build has no update address"});
  if (!is_https_address(url)) {
    return std::unexpected(ManifestFailure{
        ManifestFailure::Kind::Refused,
        fmt::format("The update address {} is not https; updates are only fetched over https.", url)});
  }
  auto bytes = fetch_file(url, "latest.json", now_ms, kMaxManifest, base);
  if (!bytes) return std::unexpected(bytes.error());
  auto signature = fetch_file(url + ".sig", "latest.json.sig", now_ms, kMaxSignature, base);
  if (!signature) return std::unexpected(signature.error());
  // Checks the bytes as they arrived and before parse_json: the signature covers the exact text,
  // and a manifest that fails the check does not reach the parser.
  if (auto signed_ok = verify_ed25519(*bytes, *signature, public_key_b64); !signed_ok) {
    return std::unexpected(ManifestFailure{
        ManifestFailure::Kind::Refused,
        fmt::format("The update server's manifest was refused: {}; nothing in it was used.", signed_ok.error())});
  }
  auto json = parse_json(*bytes);
  // Unreadable thus means the signature was good but the content did not parse as JSON.
  if (!json) return std::unexpected(ManifestFailure{ManifestFailure::Kind::Unreadable, json.error()});
  return std::move(*json);
}

std::expected<void, std::string> verify_ed25519(std::string_view bytes, std::string_view signature_b64,
                                                std::string_view public_key_b64) {
  auto calls = crypto_calls();
  if (!calls) return std::unexpected(fmt::format("its signature could not be checked ({})", calls.error()));
  const CryptoCalls& api = **calls;
  // Ed25519 fixes the lengths: 32 bytes for the public key, 64 for the signature. A wrong length
  // stops here, before the library gets the pointers.
  auto key = decode_base64(api, public_key_b64, 32);
  if (!key) return std::unexpected(fmt::format("this build's update key is not usable ({})", key.error()));
  auto signature = decode_base64(api, signature_b64, 64);
  if (!signature) return std::unexpected(fmt::format("its signature is not usable ({})", signature.error()));
  std::unique_ptr<EVP_PKEY, decltype(api.pkey_free)> pkey(
      api.pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                  key->size()),
      api.pkey_free);
  if (!pkey) return std::unexpected(std::string("this build's update key is not usable"));
  std::unique_ptr<EVP_MD_CTX, decltype(api.md_ctx_free)> ctx(api.md_ctx_new(), api.md_ctx_free);
  // No digest is named, because Ed25519 does its own hashing and OpenSSL accepts none here; the
  // whole manifest then goes to digest_verify in one call.
  if (!ctx || api.digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::unexpected(std::string("its signature could not be checked"));
  }
  int ok = api.digest_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // 1 is the only success: a mismatch and an error inside the library both refuse the manifest.
  if (ok != 1) return std::unexpected(std::string("its signature does not match this build's key"));
  return {};
}

std::expected<ManifestBuild, std::string> read_manifest_build(const Json& entry) {
  if (!entry.is_object()) return std::unexpected(std::string(kNoBuildFields));
  // Members that are missing or of the wrong type are passed over here; the one test below then
  // refuses the entry.
  ManifestBuild build;
  if (const Json* url = find_member(entry, "url"); url && url->is_string()) build.url = std::string(trim(url->get<std::string>()));
  // A negative, fractional or quoted size is not an unsigned number and counts as missing.
  if (const Json* size = find_member(entry, "size"); size && size->is_number_unsigned()) build.size = size->get<std::uint64_t>();
  // Lower-cased because check_build compares it as text with a lower-case digest.
  if (const Json* hash = find_member(entry, "sha256"); hash && hash->is_string()) build.sha256 = to_lower(hash->get<std::string>());
  // 64 hex digits are the 32 bytes of a SHA-256.
  if (build.url.empty() || build.size == 0 || build.sha256.size() != 64 || !is_hex(build.sha256)) {
    return std::unexpected(std::string(kNoBuildFields));
  }
  if (!is_https_address(build.url)) {
    return std::unexpected(
        fmt::format("The update's download address {} is not https; updates are only fetched over https.", build.url));
  }
  return build;
}

}  // namespace hk::meters
