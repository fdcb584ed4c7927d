// json_record_text.h: a record's compact JSON text written straight from its declaration.
//
// write_record builds a JSON tree that to_compact then writes out; for records that are sent
// as text and never looked at as a tree (a session, written once per change for every reader)
// building and freeing that tree is most of the cost. append_record_text writes the same bytes
// without it: keys in declared order, the same omissions, strings escaped as to_compact
// escapes them (a string that is not UTF-8 goes through to_compact itself, so its replacement
// characters match), integers in full and doubles through the library's own number writer. A
// field with a codec is written by the codec's `void write_text(const T&, std::string&) const`
// when it has one, as its name for EnumNames, else as to_compact of its `write`.
#pragma once

#include <charconv>
#include <string>

#include "core/json_record.h"

namespace hk {

/// Appends the string as a quoted, escaped JSON string.
void append_json_string(std::string_view text, std::string& out);
/// Appends the number as to_compact writes it.
void append_json_double(double value, std::string& out);

namespace record_text_detail {

template <class T>
void append_value(const T& value, std::string& out);

template <class T>
void append_integer(T value, std::string& out) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

template <class R, class T, class C>
void append_field(const R& record, const Field<R, T, C>& f, std::string& out) {
  if constexpr (std::is_same_v<C, PlainJson>) {
    append_value(record.*f.member, out);
  } else if constexpr (requires { f.codec.write_text(record.*f.member, out); }) {
    f.codec.write_text(record.*f.member, out);
  } else if constexpr (requires { std::string_view(f.codec.name(record.*f.member)); }) {
    // An enum written as one of its names (EnumNames).
    append_json_string(f.codec.name(record.*f.member), out);
  } else {
    out += to_compact(f.codec.write(record.*f.member));
  }
}

template <class R>
void append_declared(const R& record, std::string& out) {
  const auto declared = json_record(std::type_identity<R>{});
  bool first = true;
  if (declared.tuple_) {
    out += '[';
    auto put = [&](const auto& f) {
      if (!first) out += ',';
      first = false;
      append_field(record, f, out);
    };
    std::apply([&](const auto&... f) { (put(f), ...); }, declared.fields);
    out += ']';
    return;
  }
  out += '{';
  auto put = [&](const auto& f) {
    if (f.omit_absent_ && record_detail::is_absent(record.*f.member)) return;
    if (!first) out += ',';
    first = false;
    append_json_string(f.key, out);
    out += ':';
    append_field(record, f, out);
  };
  std::apply([&](const auto&... f) { (put(f), ...); }, declared.fields);
  out += '}';
}

template <class T>
void append_value(const T& value, std::string& out) {
  using namespace record_detail;
  if constexpr (DeclaredRecord<T>) {
    append_declared(value, out);
  } else if constexpr (Optional<T>::value) {
    if (value) append_value(*value, out);
    else out += "null";
  } else if constexpr (Sequence<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      append_value(item, out);
    }
    out += ']';
  } else if constexpr (StringMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ',';
      first = false;
      append_json_string(key, out);
      out += ':';
      append_value(item, out);
    }
    out += '}';
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    append_json_string(value, out);
  } else if constexpr (std::is_same_v<T, double>) {
    append_json_double(value, out);
  } else if constexpr (std::is_integral_v<T>) {
    append_integer(value, out);
  } else if constexpr (std::is_same_v<T, Json>) {
    out += to_compact(value);
  } else {
    static_assert(sizeof(T) == 0, "a member type the record writer does not know");
  }
}

}  // namespace record_text_detail

/// Appends the compact JSON text of a record (or of a list, map or optional of records): the
/// bytes to_compact(write_record(value)) gives.
template <class T>
void append_record_text(const T& value, std::string& out) {
  record_text_detail::append_value(value, out);
}

/// The compact JSON text of a record: the bytes to_compact(write_record(value)) gives.
template <class T>
std::string write_record_text(const T& value) {
  std::string out;
  append_record_text(value, out);
  return out;
}

}  // namespace hk
