#include "core/text_limits.h"

#include <fmt/format.h>

#include "core/text.h"

namespace hk {

std::string limit_size_text(const TextLimit& limit) {
  if (limit.unit == LimitUnit::Chars) return fmt::format("{} characters", limit.max);
  constexpr std::size_t kKib = 1024;
  if (limit.max >= kKib * kKib && limit.max % (kKib * kKib) == 0) return fmt::format("{} MB", limit.max / (kKib * kKib));
  if (limit.max >= kKib && limit.max % kKib == 0) return fmt::format("{} KB", limit.max / kKib);
  return fmt::format("{} bytes", limit.max);
}

std::string too_long_text(const TextLimit& limit) {
  return fmt::format("The {} is too long: at most {}.", limit.what, limit_size_text(limit));
}

bool over_limit(const TextLimit& limit, std::string_view text) {
  // A text has at least as many bytes as characters, so only a long one needs counting.
  if (text.size() <= limit.max) return false;
  return limit.unit == LimitUnit::Bytes || count_chars(text) > limit.max;
}

std::optional<std::string> check_limit(const TextLimit& limit, std::string_view text) {
  if (!over_limit(limit, text)) return std::nullopt;
  return too_long_text(limit);
}

std::optional<std::string> CappedText::read(const Json& v, std::string& out) const {
  // Checked before the copy, so a refused text is never held twice.
  if (v.is_string()) {
    if (auto refused = check_limit(limit, v.get_ref<const std::string&>())) return refused;
  }
  return read_json(v, out);
}

std::optional<std::string> CappedText::read(const Json& v, std::optional<std::string>& out) const {
  if (v.is_string()) {
    if (auto refused = check_limit(limit, v.get_ref<const std::string&>())) return refused;
  }
  return read_json(v, out);
}

}  // namespace hk
