// json_record.h: one declaration per record, from which its JSON writer and strict reader follow.
//
// A record is a plain struct. Right after it, in the same namespace (a header when other
// files read or write it), one function lists its fields in the order they are written;
// write_record and read_record find it by argument-dependent lookup, so the writer and the
// reader can never disagree about a key:
//
//   struct Note { std::string id; std::optional<std::string> md; std::int64_t order = 0; };
//
//   constexpr auto json_record(std::type_identity<Note>) {
//     return record("Note", field("id", &Note::id).required(), field("md", &Note::md).omit_absent(),
//                   field("order", &Note::order));
//   }
//
//   Json json = write_record(note);                           // {"id": …, "md": …, "order": …}
//   std::expected<Note, std::string> back = read_record<Note>(json);
//
// Defaults are the struct's own member initialisers: reading starts from a value-initialised
// record and a missing key leaves its member as it was. By default an absent std::optional is
// written as null and every other member is always written. Per field:
// - .required(): a missing key fails with "missing field `id`" (checked after the members).
// - .omit_absent(): an empty std::optional, list or map is left out instead of written as
//   null, [] or {}.
// - .with(codec): the member has a JSON form of its own (an enum written as a name, a number
//   that is null when not finite). A codec has `Json write(const T&) const` and
//   `std::optional<std::string> read(const Json&, T&) const`; EnumNames below is one.
// Per record: .refuse_unknown() fails on a key the record does not declare ("unknown field
// `x`, expected `a` or `b`"); without it unknown keys are skipped and may even repeat.
// tuple_record("FileStat", …) writes the fields as an array [a, b, c] instead of an object.
//
// Member types: bool, std::string, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t,
// double, Json (taken as it is), any declared record, and std::optional, std::vector,
// std::deque and std::map<std::string, T> of those. Numbers are narrowed with serde's texts
// ("invalid value: integer `-1`, expected u32"); null reads as none only for std::optional.
// write_record and read_record take any of these types, so a list of records is read with
// read_record<std::vector<Note>>.
//
// Reading is strict and follows serde: members are taken in document order and the first
// fault wins, a declared key given twice fails with "duplicate field `x`", a wrong value with
// "invalid type: null, expected a string" (see describe_json), a record that is not an object
// with "invalid type: sequence, expected struct Note". In a map a repeated key keeps its last
// value. Records nested deeper than kMaxRecordDepth fail with "recursion limit exceeded", so
// no input can exhaust the stack. read_record_at also gives the path to the fault, for readers
// that show where in a file it stands (config/json_position.h turns it into line and column).
//
// Declare a record before the first code that writes or reads it: where the declaration is
// not yet visible, the type is not taken for a record and the call does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"

namespace hk {

/// Records nested this deep (counting lists and maps on the way) are refused.
inline constexpr std::size_t kMaxRecordDepth = 128;

/// Where a read failed: the text, and the member and element indexes from the root down to
/// the bad value (or, with at_key, to the member whose key is at fault).
struct RecordFault {
  std::string text;
  JsonPath path;
  bool at_key = false;
};

namespace record_detail {

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {};
template <class T>
struct Sequence : std::false_type {};
template <class T>
struct Sequence<std::vector<T>> : std::true_type {};
template <class T>
struct Sequence<std::deque<T>> : std::true_type {};
template <class T>
struct StringMap : std::false_type {};
template <class T>
struct StringMap<std::map<std::string, T>> : std::true_type {};

}  // namespace record_detail

/// Marks a field read and written by the generic rules of its member type.
struct PlainJson {};

/// One field of a record: its key, its member, and how it is read when missing and written
/// when absent.
template <class R, class T, class Codec = PlainJson>
struct Field {
  using Record = R;
  using Value = T;
  std::string_view key;
  T R::*member;
  bool required_ = false;
  bool omit_absent_ = false;
  Codec codec{};

  constexpr Field required() const {
    Field f = *this;
    f.required_ = true;
    return f;
  }
  constexpr Field omit_absent() const {
    static_assert(record_detail::Optional<T>::value || record_detail::Sequence<T>::value ||
                      record_detail::StringMap<T>::value,
                  "only an optional, a list or a map can be absent");
    Field f = *this;
    f.omit_absent_ = true;
    return f;
  }
  template <class C>
  constexpr Field<R, T, C> with(C codec_) const {
    return {key, member, required_, omit_absent_, codec_};
  }
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return {key, member};
}

/// A record's name (used in "expected struct {name}") and its fields in written order.
template <class... Fields>
struct RecordSpec {
  std::string_view name;
  std::tuple<Fields...> fields;
  bool refuse_unknown_ = false;
  bool tuple_ = false;

  constexpr RecordSpec refuse_unknown() const {
    RecordSpec spec = *this;
    spec.refuse_unknown_ = true;
    return spec;
  }
};

template <class... Fields>
constexpr RecordSpec<Fields...> record(std::string_view name, Fields... fields) {
  return {name, {fields...}};
}

/// A record written as an array of its fields, in order; read back only from an array of
/// exactly that length.
template <class... Fields>
constexpr RecordSpec<Fields...> tuple_record(std::string_view name, Fields... fields) {
  return {name, {fields...}, false, true};
}

/// A codec for an enum written as one of a fixed set of names; an unknown name fails with
/// "unknown variant `x`, expected `a` or `b`".
template <class E, std::size_t N>
struct EnumNames {
  std::array<std::pair<E, std::string_view>, N> names;

  constexpr std::string_view name(E value) const {
    for (const auto& [e, n] : names) {
      if (e == value) return n;
    }
    return {};
  }
  Json write(const E& value) const { return Json(std::string(name(value))); }
  std::optional<std::string> read(const Json& v, E& out) const;
};

template <class E, std::size_t N>
constexpr EnumNames<E, N> enum_names(const std::pair<E, std::string_view> (&names)[N]) {
  EnumNames<E, N> out{};
  for (std::size_t i = 0; i < N; ++i) out.names[i] = names[i];
  return out;
}

/// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": serde's way of listing what was expected.
std::string one_of_text(const std::string_view* names, std::size_t count);

template <class E, std::size_t N>
std::optional<std::string> EnumNames<E, N>::read(const Json& v, E& out) const {
  if (!v.is_string()) return "invalid type: " + describe_json(v) + ", expected variant identifier";
  const auto& text = v.get_ref<const std::string&>();
  std::array<std::string_view, N> all{};
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i].second == text) {
      out = names[i].first;
      return std::nullopt;
    }
    all[i] = names[i].second;
  }
  return "unknown variant `" + text + "`, expected " + one_of_text(all.data(), N);
}

/// True when the type has a json_record declaration in its namespace.
template <class T>
concept DeclaredRecord = requires { json_record(std::type_identity<T>{}); };

namespace record_detail {

using Fault = std::optional<std::string>;

std::string wrong_type(const Json& v, std::string_view expected);
std::string unknown_field(std::string_view key, const std::string_view* known, std::size_t count);
void add_member(Json& object, std::string_view key, Json value);

template <class T>
Json write_value(const T& value);
template <class T>
Fault read_value(const Json& v, T& out, RecordFault& at);

template <class T>
bool is_absent(const T& value) {
  if constexpr (Optional<T>::value) return !value.has_value();
  else if constexpr (Sequence<T>::value || StringMap<T>::value) return value.empty();
  else return false;
}

template <class R, class T, class C>
Json write_field(const R& record, const Field<R, T, C>& f) {
  if constexpr (std::is_same_v<C, PlainJson>) return write_value(record.*f.member);
  else return f.codec.write(record.*f.member);
}

template <class R, class T, class C>
Fault read_field(const Json& v, R& record, const Field<R, T, C>& f, RecordFault& at) {
  if constexpr (std::is_same_v<C, PlainJson>) return read_value(v, record.*f.member, at);
  else return f.codec.read(v, record.*f.member);
}

template <class R>
Json write_declared(const R& record) {
  const auto spec = json_record(std::type_identity<R>{});
  if (spec.tuple_) {
    Json out = Json::array();
    std::apply([&](const auto&... f) { (out.push_back(write_field(record, f)), ...); }, spec.fields);
    return out;
  }
  Json out = Json::object();
  auto put = [&](const auto& f) {
    if (f.omit_absent_ && is_absent(record.*f.member)) return;
    add_member(out, f.key, write_field(record, f));
  };
  std::apply([&](const auto&... f) { (put(f), ...); }, spec.fields);
  return out;
}

template <class R, class Spec>
Fault read_tuple(const Json& v, R& record, const Spec& spec, RecordFault& at) {
  constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
  if (!v.is_array()) return wrong_type(v, "tuple struct " + std::string(spec.name));
  if (v.size() != n) {
    return "invalid length " + std::to_string(v.size()) + ", expected tuple struct " + std::string(spec.name) +
           " with " + std::to_string(n) + " elements";
  }
  std::size_t index = 0;
  Fault fault;
  auto take = [&](const auto& f) {
    if (fault) return;
    at.path.push_back(index);
    fault = read_field(v[index++], record, f, at);
    if (!fault) at.path.pop_back();
  };
  std::apply([&](const auto&... f) { (take(f), ...); }, spec.fields);
  return fault;
}

template <class R, class Spec>
Fault read_object(const Json& v, R& record, const Spec& spec, RecordFault& at) {
  constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
  if (!v.is_object()) return wrong_type(v, "struct " + std::string(spec.name));
  if (at.path.size() >= kMaxRecordDepth) return std::string("recursion limit exceeded");
  std::array<bool, n> seen{};
  std::size_t index = 0;
  for (const auto& member : v.get_ref<const Json::object_t&>()) {
    // Named references rather than a structured binding, which the lambda below could not
    // capture under every compiler the project is built with (clang before 16).
    const std::string& key = member.first;
    const Json& value = member.second;
    at.path.push_back(index++);
    std::size_t slot = 0;
    bool known = false;
    Fault fault;
    // Finds the field of this key (its slot counts the fields before it) and reads it.
    auto match = [&](const auto& f) {
      if (f.key != key) {
        ++slot;
        return false;
      }
      known = true;
      if (seen[slot]) {
        at.at_key = true;
        fault = "duplicate field `" + key + "`";
        return true;
      }
      seen[slot] = true;
      fault = read_field(value, record, f, at);
      return true;
    };
    std::apply([&](const auto&... f) { (match(f) || ...); }, spec.fields);
    if (fault) return fault;
    if (!known && spec.refuse_unknown_) {
      std::array<std::string_view, n> keys{};
      std::apply([&](const auto&... f) { keys = {f.key...}; }, spec.fields);
      at.at_key = true;
      return unknown_field(key, keys.data(), n);
    }
    at.path.pop_back();
  }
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
Json write_value(const T& value) {
  if constexpr (DeclaredRecord<T>) {
    return write_declared(value);
  } else if constexpr (Optional<T>::value) {
    return value ? write_value(*value) : Json(nullptr);
  } else if constexpr (Sequence<T>::value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(write_value(item));
    return out;
  } else if constexpr (StringMap<T>::value) {
    Json out = Json::object();
    for (const auto& [key, item] : value) add_member(out, key, write_value(item));
    return out;
  } else {
    return Json(value);
  }
}

template <class T>
Fault read_value(const Json& v, T& out, RecordFault& at) {
  if constexpr (DeclaredRecord<T>) {
    const auto spec = json_record(std::type_identity<T>{});
    return spec.tuple_ ? read_tuple(v, out, spec, at) : read_object(v, out, spec, at);
  } else if constexpr (Optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type value{};
    if (auto fault = read_value(v, value, at)) return fault;
    out = std::move(value);
    return std::nullopt;
  } else if constexpr (Sequence<T>::value) {
    if (!v.is_array()) return wrong_type(v, "a sequence");
    out.clear();
    std::size_t index = 0;
    for (const auto& element : v) {
      at.path.push_back(index++);
      typename T::value_type value{};
      if (auto fault = read_value(element, value, at)) return fault;
      out.push_back(std::move(value));
      at.path.pop_back();
    }
    return std::nullopt;
  } else if constexpr (StringMap<T>::value) {
    if (!v.is_object()) return wrong_type(v, "a map");
    out.clear();
    std::size_t index = 0;
    for (const auto& [key, element] : v.get_ref<const Json::object_t&>()) {
      at.path.push_back(index++);
      typename T::mapped_type value{};
      if (auto fault = read_value(element, value, at)) return fault;
      out.insert_or_assign(key, std::move(value));
      at.path.pop_back();
    }
    return std::nullopt;
  } else {
    return read_json(v, out);
  }
}

}  // namespace record_detail

/// The JSON form of a record (or of a list, map or optional of records), keys in declared order.
template <class T>
Json write_record(const T& value) {
  return record_detail::write_value(value);
}

/// Reads a record (or a list, map or optional of records); fails with the first fault found,
/// and the path to it.
template <class T>
[[nodiscard]] std::expected<T, RecordFault> read_record_at(const Json& value) {
  T out{};
  RecordFault at;
  if (auto fault = record_detail::read_value(value, out, at)) {
    at.text = std::move(*fault);
    return std::unexpected(std::move(at));
  }
  return out;
}

/// Reads a record (or a list, map or optional of records); fails with the first fault's text.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_record(const Json& value) {
  auto read = read_record_at<T>(value);
  if (!read) return std::unexpected(std::move(read.error().text));
  return std::move(*read);
}

/// Parses a whole text (parse_json) and reads it; fails with the parser's or the reader's text.
template <class T>
[[nodiscard]] std::expected<T, std::string> parse_record(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return read_record<T>(*parsed);
}

}  // namespace hk
