// json.h: the one JSON style of the application.
//
// Every JSON that crosses the command contract or is written to a file is an
// nlohmann::ordered_json, so key order survives a read-edit-write. parse_json is strict (one
// value, nothing but white space after it) and keeps a repeated key as a second member, so
// that record readers can refuse duplicates of the keys they know while unknown keys may
// repeat. The typed readers below give serde-like error texts ("invalid type: null, expected
// a string"). A stored or sent record is declared once with json_record.h, which builds on
// them and gives both its writer and its strict reader.
//
// Copies, conversions, comparisons and writers of a JSON value recurse once per level, so a
// value nested tens of thousands of levels deep would overflow the stack long after it was
// read. Every reader of outside JSON therefore stops at kMaxJsonDepth levels and treats a
// deeper value as a bad value; nothing past the readers ever holds one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hk {

using Json = nlohmann::ordered_json;

/// Member indexes (objects) and element indexes (arrays) from the root down to one value.
using JsonPath = std::vector<std::size_t>;

/// The deepest nesting of arrays and objects any JSON reader of the application accepts.
inline constexpr std::size_t kMaxJsonDepth = 128;

/// Parses exactly one JSON value; fails with the parser's text (it names line and column),
/// or with "recursion limit exceeded at line {} column {}" when arrays and objects nest
/// deeper than kMaxJsonDepth.
[[nodiscard]] std::expected<Json, std::string> parse_json(std::string_view text);
/// One line, no spaces; invalid UTF-8 in strings is replaced. A raw value (raw_json) is
/// written as its text, wherever it sits in the value.
std::string to_compact(const Json& value);
/// A value whose compact JSON text was written earlier: big answers are joined from pieces
/// kept ready instead of being rebuilt as a tree. The caller vouches that the bytes are one
/// compact JSON value; only to_compact understands it (to_pretty and reads see binary data).
Json raw_json(std::vector<std::uint8_t> text);
/// The text of a raw value, or null when the value is not one.
const std::vector<std::uint8_t>* raw_json_text(const Json& value);
/// Two-space indent, no final line feed; invalid UTF-8 in strings is replaced.
std::string to_pretty(const Json& value);
/// How a value reads in an error text: "null", "boolean `true`", "integer `5`",
/// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string describe_json(const Json& value);
/// The first member with this key, or null when the object has none.
const Json* find_member(const Json& object, std::string_view key);
/// The value at a JSON pointer ("/fields/status/name", "~1" and "~0" standing for "/" and
/// "~") that goes through objects only, the first member of each key; null when absent. The
/// empty pointer is the value itself.
const Json* json_at(const Json& value, std::string_view pointer);
/// How many members of the object have this key (repeated keys are kept by parse_json).
std::size_t count_members(const Json& object, std::string_view key);

// Typed readers: each returns an error text, or nothing when the value was taken.
std::optional<std::string> read_json(const Json& v, bool& out);
std::optional<std::string> read_json(const Json& v, std::string& out);
std::optional<std::string> read_json(const Json& v, std::int32_t& out);
std::optional<std::string> read_json(const Json& v, std::uint32_t& out);
std::optional<std::string> read_json(const Json& v, std::uint64_t& out);
std::optional<std::string> read_json(const Json& v, std::int64_t& out);
std::optional<std::string> read_json(const Json& v, double& out);
std::optional<std::string> read_json(const Json& v, Json& out);

template <class T>
std::optional<std::string> read_json(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto err = read_json(v, value)) return err;
  out = std::move(value);
  return std::nullopt;
}

template <class T>
std::optional<std::string> read_json(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return "invalid type: " + describe_json(v) + ", expected a sequence";
  out.clear();
  out.reserve(v.size());
  for (const auto& item : v) {
    T value{};
    if (auto err = read_json(item, value)) return err;
    out.push_back(std::move(value));
  }
  return std::nullopt;
}

}  // namespace hk
