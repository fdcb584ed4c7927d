// note_images.h: pictures pasted or dropped on the canvas, kept as files in the notes folder.
//
// The interface sends an image as a data URL or bare base64 (either alphabet, line breaks
// and spaces allowed). It is decoded, at most 10 MiB, its type told by its first bytes
// (PNG, JPEG, GIF or WebP; the data URL's own type is not trusted) and written as
// "img-{time36}-{n}.{ext}" into <config>/notes/, where notes and new tasks link to it by its
// full path. A name that is already taken is never overwritten: the next counter value is
// tried instead.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace hk {

inline constexpr std::size_t kMaxNoteImageBytes = 10'485'760;

/// The bytes of a data URL or bare base64 text; fails with "Only PNG, JPEG, GIF and WebP
/// images can be added" (nothing to decode), "This image could not be read" (a byte outside
/// both alphabets) or "Images can be up to 10 MB".
[[nodiscard]] std::expected<std::string, std::string> decode_note_image(std::string_view data);
/// "png", "jpg", "gif" or "webp" by the bytes' signature, or none.
std::optional<std::string_view> image_extension(std::string_view bytes);
/// Decodes, checks and writes one image; answers its full path, or the refusal sentence or
/// the system's error text. Runs on a blocking worker and holds the task lock only to take an id.
[[nodiscard]] std::expected<std::string, std::string> save_note_image_blocking(std::string_view data);

}  // namespace hk
