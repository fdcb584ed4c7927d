// json_record_fast.h: a second, faster reader for large store files, from the same
// declarations.
//
// parse_record builds a whole JSON tree before reading the record, which costs several
// times the file's size in memory and most of the time of a large store's start. This
// reader parses with simdjson (its DOM, kept in one buffer) and reads the records of
// json_record.h straight from it, with the same rules: members in document order, the
// first fault wins, a declared key given twice fails with "duplicate field `x`", a value of
// the wrong kind (null included) fails with "invalid type: …, expected …", a number with a
// fraction or an exponent is no integer, unknown keys are skipped, in a map the last of a
// repeated key wins, and records nested deeper than kMaxRecordDepth fail. A field with a
// codec of its own is handed its value as a Json tree. Error texts may word parser faults
// differently from parse_json.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/json_record.h"

namespace hk {

namespace fast_record_detail {

/// The parsed document and one value in it; defined in the source file.
struct Value;
using Fault = std::optional<std::string>;

// What the template below needs of a value; each is a plain function of the source file.
enum class Kind { Null, Bool, Int, Uint, Double, String, Array, Object };
Kind kind(const Value& v);
std::string describe(const Value& v);
bool get_bool(const Value& v);
std::int64_t get_int(const Value& v);
std::uint64_t get_uint(const Value& v);
std::string_view get_string(const Value& v);
Json to_tree(const Value& v);
/// How many elements the array has.
std::size_t element_count(const Value& v);
/// Calls fn(element) for each element; stops at the first fault.
Fault for_each_element(const Value& v, const std::function<Fault(const Value&)>& fn);
/// Calls fn(key, value) for each member in document order; stops at the first fault.
Fault for_each_member(const Value& v, const std::function<Fault(std::string_view, const Value&)>& fn);
std::string wrong_type(const Value& v, std::string_view expected);
/// Parses the text and reads the root with read (which gets the root value). The text is
/// parsed where it lies when `readable` bytes from its start may be read (see
/// parse_record_fast), else a padded copy is made.
Fault parse_and_read(std::string_view text, std::size_t readable, const std::function<Fault(const Value&)>& read);

template <class T>
Fault read_value(const Value& v, T& out, std::size_t depth);

template <class T>
Fault read_scalar(const Value& v, T& out) {
  Kind k = kind(v);
  if constexpr (std::is_same_v<T, bool>) {
    if (k != Kind::Bool) return wrong_type(v, "a boolean");
    out = get_bool(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (k != Kind::String) return wrong_type(v, "a string");
    out = std::string(get_string(v));
  } else if constexpr (std::is_same_v<T, Json>) {
    out = to_tree(v);
  } else if constexpr (std::is_same_v<T, double>) {
    if (k == Kind::Int) out = static_cast<double>(get_int(v));
    else if (k == Kind::Uint) out = static_cast<double>(get_uint(v));
    else if (k == Kind::Double) out = to_tree(v).template get<double>();
    else return wrong_type(v, "f64");
  } else if constexpr (std::is_integral_v<T>) {
    // Integers go through the tree reader's checks so that ranges and texts stay one.
    if (k != Kind::Int && k != Kind::Uint) return read_json(to_tree(v), out);
    if constexpr (std::is_same_v<T, std::int64_t>) {
      if (k == Kind::Int) {
        out = get_int(v);
        return std::nullopt;
      }
    }
    return read_json(to_tree(v), out);
  } else {
    static_assert(sizeof(T) == 0, "a member type the record reader does not know");
  }
  return std::nullopt;
}

template <class R, class Spec>
Fault read_object(const Value& v, R& record, const Spec& spec, std::size_t depth) {
  constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
  if (kind(v) != Kind::Object) return wrong_type(v, "struct " + std::string(spec.name));
  if (depth >= kMaxRecordDepth) return std::string("recursion limit exceeded");
  std::array<bool, n> seen{};
  Fault fault = for_each_member(v, [&](std::string_view key, const Value& value) -> Fault {
    std::size_t slot = 0;
    bool known = false;
    Fault inner;
    auto match = [&](const auto& f) {
      if (f.key != key) {
        ++slot;
        return false;
      }
      known = true;
      if (seen[slot]) {
        inner = "duplicate field `" + std::string(key) + "`";
        return true;
      }
      seen[slot] = true;
      using Field = std::decay_t<decltype(f)>;
      if constexpr (std::is_same_v<decltype(f.codec), const PlainJson> ||
                    std::is_same_v<decltype(f.codec), PlainJson>) {
        inner = read_value(value, record.*f.member, depth + 1);
      } else {
        (void)sizeof(Field);
        inner = f.codec.read(to_tree(value), record.*f.member);
      }
      return true;
    };
    std::apply([&](const auto&... f) { (match(f) || ...); }, spec.fields);
    if (inner) return inner;
    if (!known && spec.refuse_unknown_) {
      std::array<std::string_view, n> keys{};
      std::apply([&](const auto&... f) { keys = {f.key...}; }, spec.fields);
      return record_detail::unknown_field(std::string(key), keys.data(), n);
    }
    return std::nullopt;
  });
  if (fault) return fault;
  std::size_t slot = 0;
  Fault missing;
  auto check = [&](const auto& f) {
    if (!missing && f.required_ && !seen[slot]) missing = "missing field `" + std::string(f.key) + "`";
    ++slot;
  };
  std::apply([&](const auto&... f) { (check(f), ...); }, spec.fields);
  return missing;
}

template <class T>
Fault read_value(const Value& v, T& out, std::size_t depth) {
  using namespace record_detail;
  if constexpr (DeclaredRecord<T>) {
    const auto spec = json_record(std::type_identity<T>{});
    if (spec.tuple_) {
      // Tuple records are small; the tree reader keeps their one set of rules.
      auto read = read_record<T>(to_tree(v));
      if (!read) return read.error();
      out = std::move(*read);
      return std::nullopt;
    }
    return read_object(v, out, spec, depth);
  } else if constexpr (Optional<T>::value) {
    if (kind(v) == Kind::Null) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type value{};
    if (auto fault = read_value(v, value, depth)) return fault;
    out = std::move(value);
    return std::nullopt;
  } else if constexpr (Sequence<T>::value) {
    if (kind(v) != Kind::Array) return wrong_type(v, "a sequence");
    if (depth >= kMaxRecordDepth) return std::string("recursion limit exceeded");
    out.clear();
    if constexpr (requires { out.reserve(std::size_t{}); }) out.reserve(element_count(v));
    return for_each_element(v, [&](const Value& element) -> Fault {
      typename T::value_type value{};
      if (auto fault = read_value(element, value, depth + 1)) return fault;
      out.push_back(std::move(value));
      return std::nullopt;
    });
  } else if constexpr (StringMap<T>::value) {
    if (kind(v) != Kind::Object) return wrong_type(v, "a map");
    if (depth >= kMaxRecordDepth) return std::string("recursion limit exceeded");
    out.clear();
    auto hint = out.end();
    return for_each_member(v, [&](std::string_view key, const Value& element) -> Fault {
      typename T::mapped_type value{};
      if (auto fault = read_value(element, value, depth + 1)) return fault;
      // Written maps come sorted, so the end is the usual place of the next key.
      std::string k(key);
      if (hint != out.end() && hint->first == k) {
        hint->second = std::move(value);
      } else {
        hint = out.insert_or_assign(out.end(), std::move(k), std::move(value));
      }
      return std::nullopt;
    });
  } else {
    return read_scalar(v, out);
  }
}

}  // namespace fast_record_detail

/// Parses a whole text and reads the record, as parse_record does, without a JSON tree.
/// `readable` is how many bytes from the text's start may be read (a read file's capacity,
/// see kReadSlack): with 64 past its end, the text is parsed without being copied first.
template <class T>
[[nodiscard]] std::expected<T, std::string> parse_record_fast(std::string_view text, std::size_t readable = 0) {
  T out{};
  auto fault = fast_record_detail::parse_and_read(
      text, readable, [&](const fast_record_detail::Value& root) { return fast_record_detail::read_value(root, out, 0); });
  if (fault) return std::unexpected(std::move(*fault));
  return out;
}

}  // namespace hk
