#include "tasks/note_images.h"

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotAnImage = "Only PNG, JPEG, GIF and WebP images can be added";
constexpr int kSkip = -1;
constexpr int kEnd = -2;
constexpr int kBad = -3;

// Both base64 alphabets at once: "+" and "-" are 62, "/" and "_" are 63. Line breaks and
// spaces are skipped, the first "=" ends the data, anything else is refused.
constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = i;
    t['a' + i] = 26 + i;
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = 52 + i;
  t['+'] = t['-'] = 62;
  t['/'] = t['_'] = 63;
  t['\n'] = t['\r'] = t[' '] = kSkip;
  t['='] = kEnd;
  return t;
}
constexpr std::array<int, 256> kBase64 = make_table();

bool starts_with_bytes(std::string_view bytes, std::size_t at, std::string_view sig) {
  return bytes.size() >= at + sig.size() && bytes.substr(at, sig.size()) == sig;
}

}  // namespace

std::expected<std::string, std::string> decode_note_image(std::string_view data) {
  std::string_view payload = trim(data);
  // The header of a data URL ("data:image/png;base64,") is dropped unread: only the bytes
  // tell the type.
  if (auto comma = payload.find(','); comma != std::string_view::npos) payload.remove_prefix(comma + 1);
  if (payload.empty()) return std::unexpected(kNotAnImage);
  std::string out;
  out.reserve(std::min(payload.size() / 4 * 3 + 3, kMaxNoteImageBytes + 1));
  std::size_t decoded = 0;
  std::uint32_t bits = 0;
  int held = 0;
  for (unsigned char c : payload) {
    int v = kBase64[c];
    if (v == kSkip) continue;
    if (v == kEnd) break;
    if (v == kBad) return std::unexpected("This image could not be read");
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held < 8) continue;
    held -= 8;
    // Past the limit the rest is still checked byte by byte, but no longer kept.
    if (++decoded <= kMaxNoteImageBytes) out += static_cast<char>((bits >> held) & 0xFF);
  }
  if (decoded > kMaxNoteImageBytes) return std::unexpected("Images can be up to 10 MB");
  return out;
}

std::optional<std::string_view> image_extension(std::string_view bytes) {
  if (starts_with_bytes(bytes, 0, "\x89PNG\r\n\x1a\n")) return "png";
  if (starts_with_bytes(bytes, 0, "\xff\xd8\xff")) return "jpg";
  if (starts_with_bytes(bytes, 0, "GIF87a") || starts_with_bytes(bytes, 0, "GIF89a")) return "gif";
  if (bytes.size() >= 13 && starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "webp";
  return std::nullopt;
}

std::expected<std::string, std::string> save_note_image_blocking(std::string_view data) {
  auto bytes = decode_note_image(data);
  if (!bytes) return std::unexpected(bytes.error());
  auto ext = image_extension(*bytes);
  if (!ext) return std::unexpected(kNotAnImage);
  // Each attempt takes a fresh id, so a name left by an earlier run of the application in
  // the same millisecond is passed over instead of overwritten.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path notes_dir;
    std::string id;
    {
      auto store = lock_tasks();
      if (store->config_dir.empty()) return std::unexpected("The task store is not loaded yet.");
      notes_dir = store->config_dir / "notes";
      id = next_id(*store, "img");
    }
    if (attempt == 0) {
      std::error_code ec;
      fs::create_directories(notes_dir, ec);
      if (ec) return std::unexpected(ec.message());
    }
    fs::path file = notes_dir / fmt::format("{}.{}", id, *ext);
    auto written = write_new_file(file, *bytes);
    if (!written) return std::unexpected(written.error());
    if (!*written) continue;
    log_line(fmt::format("notes: saved {} ({} KB)", file.string(), bytes->size() / 1024));
    return file.string();
  }
  return std::unexpected("Could not find a free file name in the notes folder.");
}

}  // namespace hk
