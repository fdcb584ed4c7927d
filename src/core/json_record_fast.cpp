/*
 * Puts simdjson's DOM behind the few plain functions that the record templates call.
 * parse_and_read parses the text and hands the root to a callback; the templates then ask kind for
 * a value's type, take scalars with the getters and go down through the for_each functions. Values
 * point into the parser's document, so whatever outlives the callback has to be copied out.
 */
#include "core/json_record_fast.h"

#include <simdjson.h>

#include <fmt/format.h>

#include "core/files.h"

namespace hk::fast_record_detail {

static_assert(kReadSlack >= simdjson::SIMDJSON_PADDING, "a read file can be parsed where it lies");

struct Value {
  simdjson::dom::element element;
};

// simdjson reports UINT64 only for integers above the int64 range: 5 is Int, 9223372036854775808
// is Uint.
Kind kind(const Value& v) {
  switch (v.element.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      return Kind::Null;
    case simdjson::dom::element_type::BOOL:
      return Kind::Bool;
    case simdjson::dom::element_type::INT64:
      return Kind::Int;
    case simdjson::dom::element_type::UINT64:
      return Kind::Uint;
    case simdjson::dom::element_type::DOUBLE:
      return Kind::Double;
    case simdjson::dom::element_type::STRING:
      return Kind::String;
    case simdjson::dom::element_type::ARRAY:
      return Kind::Array;
    case simdjson::dom::element_type::OBJECT:
      break;
  }
  return Kind::Object;
}

// Goes through text, so the cost grows with the whole subtree. A value parse_json refuses, such as
// one nested past kMaxJsonDepth, becomes null.
Json to_tree(const Value& v) {
  std::string text = simdjson::minify(v.element);
  auto parsed = parse_json(text);
  return parsed ? std::move(*parsed) : Json();
}

std::string describe(const Value& v) {
  switch (kind(v)) {
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
    case Kind::String:
      // Strings are described by the tree reader's own words.
      return describe_json(Json(std::string(get_string(v))));
    default:
      return describe_json(to_tree(v));
  }
}

// The getters skip simdjson's type check, so the caller must have matched kind first.
bool get_bool(const Value& v) { return v.element.get_bool().value_unsafe(); }
std::int64_t get_int(const Value& v) { return v.element.get_int64().value_unsafe(); }
std::uint64_t get_uint(const Value& v) { return v.element.get_uint64().value_unsafe(); }
std::string_view get_string(const Value& v) { return v.element.get_string().value_unsafe(); }

std::string wrong_type(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// Good for reserving only: simdjson's count stops at 0xFFFFFF for longer arrays.
std::size_t element_count(const Value& v) { return v.element.get_array().value_unsafe().size(); }

Fault for_each_element(const Value& v, const std::function<Fault(const Value&)>& fn) {
  simdjson::dom::array array = v.element.get_array().value_unsafe();
  for (simdjson::dom::element element : array) {
    if (auto fault = fn(Value{element})) return fault;
  }
  return std::nullopt;
}

// Repeated keys are each passed on, which the duplicate check relies on.
Fault for_each_member(const Value& v, const std::function<Fault(std::string_view, const Value&)>& fn) {
  simdjson::dom::object object = v.element.get_object().value_unsafe();
  for (simdjson::dom::key_value_pair member : object) {
    if (auto fault = fn(member.key, Value{member.value})) return fault;
  }
  return std::nullopt;
}

Fault parse_and_read(std::string_view text, std::size_t readable, const std::function<Fault(const Value&)>& read) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  simdjson::error_code error;
  // With 64 bytes of padding, a 1000-byte text needs readable to be at least 1064; the default 0
  // takes the copy.
  if (readable >= text.size() + simdjson::SIMDJSON_PADDING) {
    // False stops simdjson from making its own padded copy.
    error = parser.parse(text.data(), text.size(), false).get(root);
  } else {
    simdjson::padded_string padded(text);
    error = parser.parse(padded).get(root);
    // The document points into the copy, so it is read before the copy goes.
    if (!error) return read(Value{root});
  }
  if (error) return std::string(simdjson::error_message(error));
  return read(Value{root});
}

}  // namespace hk::fast_record_detail
