// update_manifest.h: the maker's signed update manifest, fetched and checked.
//
// The manifest is the file "latest.json":
//   {"version", "notes", "pub_date", "min_version",
//    "platforms": {"linux-x86_64": {"url", "size", "sha256"}}}
// Its signature travels beside it, in "latest.json.sig" at the manifest's address with ".sig"
// added: the base64 of an Ed25519 signature, made with the maker's key, over the manifest
// file's exact bytes. No byte of a manifest is read as JSON before that signature is checked
// against the build's public key, so the version on offer, the minimum version and each
// build's address, size and SHA-256 are all the maker's: a server or a proxy in between can
// neither offer an older build, nor force the "Update required" gate, nor swap the download.
// The manifest, its signature and every build address are fetched over https only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"
#include "http/http_client.h"

namespace hk::meters {

/// Whether the address is an https address (the scheme in any case).
bool is_https_address(std::string_view url);

/// Why a signed manifest could not be had; `text` is what the user reads (see kind).
struct ManifestFailure {
  enum class Kind {
    Refused,      // no address, an address that is not https, or a signature that does not
                  // match: text is the whole sentence
    Unreachable,  // no answer, or a status outside 200 to 299: text is the transport's or "… answered N"
    Unreadable,   // signed, but not JSON: text is the JSON reader's
  };
  Kind kind = Kind::Refused;
  std::string text;
};

/// Fetches the manifest and its signature from the address (each with "?t=" and now_ms, so
/// no cache answers an old one), checks the signature over the manifest's exact bytes with
/// the public key (base64 of the raw 32-byte key), and only then reads the JSON.
[[nodiscard]] std::expected<Json, ManifestFailure> fetch_signed_manifest(std::string_view address,
                                                                         std::int64_t now_ms,
                                                                         std::string_view public_key_b64,
                                                                         const HttpCaller& base);

/// Whether the Ed25519 signature (base64) matches the bytes under the public key (base64 of
/// the raw key); a sentence fragment says why not.
[[nodiscard]] std::expected<void, std::string> verify_ed25519(std::string_view bytes, std::string_view signature_b64,
                                                              std::string_view public_key_b64);

/// One platform's build in a signed manifest.
struct ManifestBuild {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

/// Reads a platform entry: an https "url", a whole positive "size" and a hex "sha256"; a
/// sentence says what is missing.
[[nodiscard]] std::expected<ManifestBuild, std::string> read_manifest_build(const Json& entry);

}  // namespace hk::meters
