// text_limits.h: the size caps on free texts that the application stores or shows.
//
// A text the user types (a task's prompt, a message to a running agent, a menu item's
// command) is kept in a store, written to its file, copied into every view of that store
// and shown on a card, so one pasted megabyte costs many megabytes over the life of the
// process. Every such text has a cap, declared once as a TextLimit beside the record or the
// argument reader that takes it, and a text over it is refused before anything is stored,
// with one sentence that names the text and the cap: "The prompt is too long: at most
// 256 KB." Caps of long texts count bytes (a KB is 1024 bytes, as "Images can be up to
// 10 MB" counts them); caps of names count characters, as a user counts them.
//
// A record field takes its cap with `.with(capped(kLimit))` (json_record.h); its reader then
// fails with the sentence, which is a whole sentence for the user, unlike the reader's own
// lower-case texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hk {

enum class LimitUnit { Bytes, Chars };

/// A cap on one text: what the text is called in the sentence ("prompt", "command"), and its
/// largest accepted size.
struct TextLimit {
  std::string_view what;
  std::size_t max = 0;
  LimitUnit unit = LimitUnit::Bytes;
};

constexpr TextLimit kib_limit(std::string_view what, std::size_t kib) { return {what, kib * 1024, LimitUnit::Bytes}; }
constexpr TextLimit char_limit(std::string_view what, std::size_t chars) { return {what, chars, LimitUnit::Chars}; }

/// The cap as the sentence gives it: "256 KB", "1 MB", "100 bytes", "200 characters".
std::string limit_size_text(const TextLimit& limit);
/// "The {what} is too long: at most {size}."
std::string too_long_text(const TextLimit& limit);
/// True when the text is longer than the cap allows.
bool over_limit(const TextLimit& limit, std::string_view text);
/// The refusal sentence when the text is over the cap; none otherwise.
std::optional<std::string> check_limit(const TextLimit& limit, std::string_view text);

/// The codec of a capped text field (a std::string or an optional one) of a declared record:
/// written as it is, read with the usual rules and refused with too_long_text over the cap.
struct CappedText {
  TextLimit limit;

  Json write(const std::string& value) const { return Json(value); }
  Json write(const std::optional<std::string>& value) const { return value ? Json(*value) : Json(nullptr); }
  std::optional<std::string> read(const Json& v, std::string& out) const;
  std::optional<std::string> read(const Json& v, std::optional<std::string>& out) const;
};

constexpr CappedText capped(TextLimit limit) { return CappedText{limit}; }

}  // namespace hk
