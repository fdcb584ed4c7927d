// attachments.h: fetching a ticket's picture to show it or keep it with the notes.
//
// Only pictures on the account's own site (same scheme, host and port as its base address)
// get the account's credentials; at most 10 MiB, read while streaming (a declared length over
// the cap is refused before the body); PNG, JPEG, GIF or WebP by their first bytes. Without
// keep the file goes to a cache that later calls answer from without a request; with keep
// it becomes a new note picture. Files are written whole through a temporary file. Blocking.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace hk::trackers {

/// The largest picture taken.
inline constexpr std::size_t kMaxAttachmentBytes = 10u << 20;

/// The 64-bit FNV-1a hash of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
/// "png", "jpg", "gif" or "webp" by the first bytes; empty for anything else.
std::string picture_extension(std::string_view body);
/// Fetches the picture and stores it; its absolute path, or the user's sentence.
[[nodiscard]] std::expected<std::string, std::string> tracker_attachment(const std::string& account_id,
                                                                         const std::string& url, bool keep);

}  // namespace hk::trackers
