// The update manifest and its signature: any bytes. The input is split at its first two NUL
// bytes into a manifest, a signature and a public key. No signature made of the input verifies
// against the build's test key; a platform entry the reader accepts is an https address, a
// size and a SHA-256 in lower-case hex, and written back reads again the same; a version text
// reads as three numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fuzz_support.h"
#include "meters/update_check.h"
#include "meters/update_manifest.h"

using namespace hk;
using namespace hk::meters;

namespace {

// A public key whose private half nobody has: 32 bytes of a fixed pattern, in base64.
constexpr std::string_view kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

bool lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view manifest = input.substr(0, input.find('\0'));
  std::string_view rest = manifest.size() < input.size() ? input.substr(manifest.size() + 1) : std::string_view();
  std::string_view signature = rest.substr(0, rest.find('\0'));
  std::string_view key = signature.size() < rest.size() ? rest.substr(signature.size() + 1) : std::string_view();

  if (verify_ed25519(manifest, signature, kKey)) fuzz::fault("a signature of the input verified");
  (void)verify_ed25519(manifest, signature, key);
  (void)is_https_address(manifest);
  (void)parse_version(manifest);

  auto json = parse_json(manifest);
  if (!json) return 0;
  const Json* entry = &*json;
  if (const Json* platforms = find_member(*json, "platforms")) {
    if (const Json* linux_build = find_member(*platforms, "linux-x86_64")) entry = linux_build;
  }
  if (const Json* version = find_member(*json, "version"); version && version->is_string()) {
    (void)parse_version(version->get_ref<const std::string&>());
  }
  auto build = read_manifest_build(*entry);
  if (!build) {
    if (build.error().empty()) fuzz::fault("a refused build without a sentence");
    return 0;
  }
  if (!is_https_address(build->url) || build->size == 0 || build->sha256.size() != 64 || !lower_hex(build->sha256)) {
    fuzz::fault("an accepted build breaks the manifest's rules");
  }
  Json written = {{"url", build->url}, {"size", build->size}, {"sha256", build->sha256}};
  auto back = read_manifest_build(written);
  if (!back || back->url != build->url || back->size != build->size || back->sha256 != build->sha256) {
    fuzz::fault("a build written back does not read the same");
  }
  return 0;
}
