/*
 * Looks up interface files in a table compiled into the program, unpacks them on demand and
 * supplies the facts needed to serve them. A request text is first reduced to a table key by
 * find_embedded, and the entry it returns can go to plain_bytes, which finds the same entry again
 * by its path. The unpacked texts are the only state kept between calls; the name checks and the
 * policy text depend on nothing but their arguments.
 */
#include "platform/embedded_files.h"

#include <brotli/decode.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/text.h"

namespace hk {

std::optional<EmbeddedFile> find_embedded(std::string_view request) {
  if (auto cut = request.find_first_of("?#"); cut != std::string_view::npos) request = request.substr(0, cut);
  while (!request.empty() && request.front() == '/') request.remove_prefix(1);
  if (request.empty()) request = "index.html";
  std::string_view rest = request;
  // Each segment between slashes is checked before the table is searched. "/assets/../x?v=1" has
  // become "assets/../x" by now, and its second segment ends the lookup.
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
    // A trailing slash, as in "assets/", leaves nothing after the cut and is refused here, since
    // the loop condition would otherwise end the check as if the path were good.
    if (rest.empty()) return std::nullopt;
  }
  for (const auto& file : embedded_files()) {
    if (file.path == request) return file;
  }
  return std::nullopt;
}

std::string_view plain_bytes(const EmbeddedFile& file) {
  struct Slot {
    std::once_flag once;
    std::string bytes;
  };
  static const auto files = embedded_files();
  // A once_flag can be neither copied nor moved, so the slots sit in an array allocated once at
  // its final size. Returned views point into these strings, so a slot must not change after it is
  // filled.
  static const std::unique_ptr<Slot[]> slots(new Slot[files.size() + 1]);
  std::size_t index = files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Callers may pass a copy of an entry, so it is matched by path and not by its own address;
    // comparing the path pointers first usually spares the text comparison.
    if (files[i].path.data() == file.path.data() || files[i].path == file.path) index = i;
  }
  if (index == files.size()) std::abort();  // not an embedded file: a programming error
  Slot& slot = slots[index];
  // Threads asking for the same file wait here until the first has filled the slot, while other
  // files have their own flag and are not held up.
  std::call_once(slot.once, [&] {
    const EmbeddedFile& stored = files[index];
    slot.bytes.resize(stored.plain_size);
    // Goes in as the room available and comes back as the bytes written, so a result shorter than
    // recorded is caught below even when decoding succeeds.
    std::size_t size = slot.bytes.size();
    auto result = BrotliDecoderDecompress(stored.brotli.size(), reinterpret_cast<const uint8_t*>(stored.brotli.data()),
                                          &size, reinterpret_cast<uint8_t*>(slot.bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != stored.plain_size) std::abort();
  });
  return slot.bytes;
}

bool has_content_hash(std::string_view path) {
  // 7 is the length of "assets/"; a further slash means a subdirectory, which does not count.
  if (!path.starts_with("assets/") || path.find('/', 7) != std::string_view::npos) return false;
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view stem = path.substr(7, dot - 7);
  // Hashes may themselves hold a "-": the 8 characters before the extension are the hash,
  // after a base name of at least one character and a hyphen.
  if (stem.size() < 10 || stem[stem.size() - 9] != '-') return false;
  std::string_view hash = stem.substr(stem.size() - 8);
  for (char c : hash) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Only the text from the last dot counts, so "app.min.js" is looked up as ".js".
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string_view ending = path.substr(dot);
  for (const auto& [ext, type] : kTypes) {
    if (ascii_iequals(ending, ext)) return type;
  }
  return "application/octet-stream";
}

std::string_view content_security_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: asset: app: blob:; font-src 'self' data:; connect-src 'self'; "
         "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
}

}  // namespace hk
