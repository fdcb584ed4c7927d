/*
 * Each reader looks its pointer up with json_at and converts the value only after checking its
 * kind.
 */
#include "trackers/answer_fields.h"

namespace hk::trackers {

std::string text_at(const Json& value, std::string_view pointer) {
  const Json* at = json_at(value, pointer);
  return at && at->is_string() ? at->get<std::string>() : std::string();
}

std::optional<std::string> opt_text_at(const Json& value, std::string_view pointer) {
  const Json* at = json_at(value, pointer);
  if (at && at->is_string()) return at->get<std::string>();
  return std::nullopt;
}

std::optional<std::uint64_t> count_at(const Json& value, std::string_view pointer) {
  const Json* at = json_at(value, pointer);
  if (!at) return std::nullopt;
  if (at->is_number_unsigned()) return at->get<std::uint64_t>();
  // A non-negative number can also be held as signed; 7 is taken here, while -1 and 2.5 end in
  // none.
  if (at->is_number_integer() && at->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(at->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace hk::trackers
