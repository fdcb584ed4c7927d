#include "core/json.h"
#include "core/json_pruned.h"

#include <limits>

#include <fmt/format.h>

namespace hk {
namespace {

// Builds an ordered_json like the library's own parser does, except that a repeated key in
// one object becomes a second member instead of replacing the first.
class KeepDuplicates : public nlohmann::json_sax<Json> {
 public:
  // With prune, a value nested past the limit is read through and kept as null instead of
  // failing the whole text.
  explicit KeepDuplicates(Json& root, bool prune = false) : root_(root), prune_(prune) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return skipped_ > 0 || put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    if (skipped_ == 0) key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }

 private:
  Json* put(Json value) {
    if (skipped_ > 0) return &root_;  // inside a pruned value: read and dropped
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    members.Container::emplace_back(key_, std::move(value));
    return &members.Container::back().second;
  }
  bool open(Json value) {
    // Stopping here keeps the value shallow: the parser itself does not recurse, but every
    // copy and writer of the value would.
    if (skipped_ > 0 || stack_.size() >= kMaxJsonDepth) {
      if (!prune_) {
        too_deep_ = true;
        return false;
      }
      if (skipped_ == 0) put(Json(nullptr));
      ++skipped_;
      return true;
    }
    stack_.push_back(put(std::move(value)));
    return true;
  }
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  Json& root_;
  bool prune_ = false;
  std::size_t skipped_ = 0;  // how many containers deep the reader is inside a pruned value
  std::vector<Json*> stack_;
  std::string key_;
  std::string error_;
  bool too_deep_ = false;
};

// Where the first array or object past the depth limit opens, as "line {} column {}" with a
// column counted in bytes from 1, the way the parser's own messages count.
std::string too_deep_position(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) break;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return fmt::format("line {} column {}", line, column);
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; users see the rest.
std::string clean_error(std::string text) {
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

std::string integer_text(const Json& v) {
  return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>()) : std::to_string(v.get<std::int64_t>());
}

template <class T>
std::optional<std::string> read_integer(const Json& v, T& out, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return fmt::format("invalid value: integer `{}`, expected {}", u, expected);
    }
    out = static_cast<T>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return fmt::format("invalid value: integer `{}`, expected {}", i, expected);
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return fmt::format("invalid value: integer `{}`, expected {}", i, expected);
      }
    }
    out = static_cast<T>(i);
    return std::nullopt;
  }
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}

}  // namespace

namespace {

// nlohmann's lexer takes a NUL byte for the end of its input, so "{}\0junk" would read as {}.
// No JSON text holds a raw NUL (inside a string it must be escaped), so one is refused where
// it stands.
std::optional<std::string> nul_byte_error(std::string_view text) {
  std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("syntax error while parsing value - invalid character NUL at line {}, column {}", line, column);
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  if (auto nul = nul_byte_error(text)) return std::unexpected(std::move(*nul));
  Json root;
  KeepDuplicates builder(root);
  bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok && builder.too_deep()) return std::unexpected("recursion limit exceeded at " + too_deep_position(text));
  if (!ok) return std::unexpected(clean_error(builder.error()));
  return root;
}

std::expected<Json, std::string> parse_json_pruned(std::string_view text) {
  if (auto nul = nul_byte_error(text)) return std::unexpected(std::move(*nul));
  Json root;
  KeepDuplicates builder(root, true);
  bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) return std::unexpected(clean_error(builder.error()));
  return root;
}

namespace {

// Marks a binary value as ready JSON text; no reader produces binary values.
constexpr std::uint64_t kRawJsonSubtype = 0x4a53;

// The bytes of the raw values anywhere in the value (0: none, or only empty ones); walked
// without recursion so that no depth can exhaust the stack.
std::size_t raw_bytes(const Json& value) {
  std::size_t bytes = 0;
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    if (const auto* raw = raw_json_text(*v)) bytes += raw->size() + 1;
    else if (v->is_object() || v->is_array()) {
      for (const Json& child : *v) stack.push_back(&child);
    }
  }
  return bytes;
}

bool holds_raw(const Json& value) { return raw_bytes(value) > 0; }

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Raw values sit near the top of an answer (an envelope around a joined list), so only the
// containers on the way to them are written here; everything else goes through the library.
void write_compact(const Json& value, std::string& out) {
  if (const auto* raw = raw_json_text(value)) {
    out.append(reinterpret_cast<const char*>(raw->data()), raw->size());
    return;
  }
  if (!(value.is_object() || value.is_array()) || !holds_raw(value)) {
    out += dump_compact(value);
    return;
  }
  const bool object = value.is_object();
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ',';
    first = false;
    if (object) {
      out += dump_compact(Json(it.key()));
      out += ':';
    }
    write_compact(it.value(), out);
  }
  out += object ? '}' : ']';
}

}  // namespace

Json raw_json(std::vector<std::uint8_t> text) { return Json::binary(std::move(text), kRawJsonSubtype); }

const std::vector<std::uint8_t>* raw_json_text(const Json& value) {
  if (!value.is_binary()) return nullptr;
  const auto& binary = value.get_binary();
  if (!binary.has_subtype() || binary.subtype() != kRawJsonSubtype) return nullptr;
  return &binary;
}

std::string to_compact(const Json& value) {
  const std::size_t raw = raw_bytes(value);
  if (raw == 0) return dump_compact(value);
  // Room for the raw texts and the small envelope around them, so that megabytes of ready
  // text are copied once and never moved again by a growing string.
  std::string out;
  out.reserve(raw + 4096);
  write_compact(value, out);
  return out;
}

std::string to_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", integer_text(v));
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string:
      return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (const auto& [k, v] : object.get_ref<const Json::object_t&>()) {
    if (k == key) return &v;
  }
  return nullptr;
}

const Json* json_at(const Json& value, std::string_view pointer) {
  const Json* at = &value;
  std::size_t pos = 1;
  while (!pointer.empty() && pos <= pointer.size()) {
    std::size_t next = pointer.find('/', pos);
    std::string token(pointer.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    for (std::size_t i = 0; (i = token.find('~', i)) != std::string::npos; ++i) {
      if (i + 1 < token.size() && token[i + 1] == '1') token.replace(i, 2, "/");
      else if (i + 1 < token.size() && token[i + 1] == '0') token.replace(i, 2, "~");
    }
    at = find_member(*at, token);
    if (!at) return nullptr;
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return at;
}

std::size_t count_members(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  std::size_t n = 0;
  for (const auto& member : object.get_ref<const Json::object_t&>()) n += member.first == key;
  return n;
}

std::optional<std::string> read_json(const Json& v, bool& out) {
  if (!v.is_boolean()) return fmt::format("invalid type: {}, expected a boolean", describe_json(v));
  out = v.get<bool>();
  return std::nullopt;
}

std::optional<std::string> read_json(const Json& v, std::string& out) {
  if (!v.is_string()) return fmt::format("invalid type: {}, expected a string", describe_json(v));
  out = v.get_ref<const std::string&>();
  return std::nullopt;
}

std::optional<std::string> read_json(const Json& v, std::int32_t& out) { return read_integer(v, out, "i32"); }
std::optional<std::string> read_json(const Json& v, std::uint32_t& out) { return read_integer(v, out, "u32"); }
std::optional<std::string> read_json(const Json& v, std::uint64_t& out) { return read_integer(v, out, "u64"); }
std::optional<std::string> read_json(const Json& v, std::int64_t& out) { return read_integer(v, out, "i64"); }

std::optional<std::string> read_json(const Json& v, double& out) {
  if (!v.is_number()) return fmt::format("invalid type: {}, expected f64", describe_json(v));
  out = v.get<double>();
  return std::nullopt;
}

std::optional<std::string> read_json(const Json& v, Json& out) {
  out = v;
  return std::nullopt;
}

}  // namespace hk
