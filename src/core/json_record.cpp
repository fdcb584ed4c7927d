#include "core/json_record.h"

#include <fmt/format.h>

namespace hk {

std::string one_of_text(const std::string_view* names, std::size_t count) {
  if (count == 1) return fmt::format("`{}`", names[0]);
  if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  return out;
}

namespace record_detail {

std::string wrong_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}

std::string unknown_field(std::string_view key, const std::string_view* known, std::size_t count) {
  if (count == 0) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, one_of_text(known, count));
}

// Appends without looking for the key first: a record declares each key once and a std::map
// holds each key once, so the lookup that operator[] does would find nothing.
void add_member(Json& object, std::string_view key, Json value) {
  object.get_ref<Json::object_t&>().Container::emplace_back(std::string(key), std::move(value));
}

}  // namespace record_detail
}  // namespace hk
