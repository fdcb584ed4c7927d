#include "sessions/record_lines.h"

#include <simdjson.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/text.h"

namespace hk::sessions {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Which members of an object are copied: the listed keys (with the shape of their value), or
// with `exclude` every key but the listed ones, at every depth.
struct Shape {
  struct Key {
    std::string_view name;
    const Shape* shape;  // null: the whole value
  };
  std::vector<Key> keys;
  bool exclude = false;
  bool placeholders = false;  // keep the names of the first 12 members as null
  bool tool_part = false;     // a message part: its "input" shape depends on the tool's name
};

namespace {

const Shape kUsage{{{"input_tokens", nullptr}, {"output_tokens", nullptr}, {"cache_creation_input_tokens", nullptr}}};
const Shape kTextItems{{{"type", nullptr}, {"text", nullptr}}};
const std::initializer_list<Shape::Key> kInputKeys = {
    {"file_path", nullptr}, {"notebook_path", nullptr}, {"description", nullptr}, {"action_summary", nullptr},
    {"command", nullptr},   {"pattern", nullptr},       {"url", nullptr},         {"query", nullptr},
    {"skill", nullptr},     {"todos", nullptr},         {"subject", nullptr},     {"title", nullptr},
    {"plan", nullptr},      {"questions", nullptr},     {"taskId", nullptr},      {"id", nullptr},
    {"task_id", nullptr},   {"status", nullptr},        {"items", nullptr},       {"advance", nullptr},
    {"done", nullptr},      {"start", nullptr}};
const Shape kInput{kInputKeys};
// Only a task's creation reads "content" of its input; a Write carries the whole file there.
const Shape kInputWithContent = [] {
  Shape s{kInputKeys};
  s.keys.push_back({"content", nullptr});
  return s;
}();
const Shape kPart = [] {
  Shape s{{{"type", nullptr},
           {"text", nullptr},
           {"id", nullptr},
           {"name", nullptr},
           {"tool_use_id", nullptr},
           {"is_error", nullptr},
           {"content", &kTextItems}}};
  s.tool_part = true;
  return s;
}();
const Shape kMessage{
    {{"model", nullptr}, {"id", nullptr}, {"usage", &kUsage}, {"content", &kPart}, {"stop_reason", nullptr}}};
const Shape kHunk{{{"lines", nullptr}}};
const Shape kTaskRef{{{"id", nullptr}}};
const Shape kToolUseResult{{{"isAsync", nullptr},
                            {"agentId", nullptr},
                            {"taskId", nullptr},
                            {"backgroundTaskId", nullptr},
                            {"filePath", nullptr},
                            {"structuredPatch", &kHunk},
                            {"type", nullptr},
                            {"content", nullptr},
                            {"stdout", nullptr},
                            {"stderr", nullptr},
                            {"task", &kTaskRef},
                            {"answers", nullptr}}};
const Shape kAttachment{{{"type", nullptr}, {"commandMode", nullptr}, {"origin", nullptr}, {"prompt", nullptr}}};
const Shape kClaudeRecord = [] {
  Shape s{{{"isSidechain", nullptr},
           {"type", nullptr},
           {"timestamp", nullptr},
           {"cwd", nullptr},
           {"gitBranch", nullptr},
           {"isMeta", nullptr},
           {"isCompactSummary", nullptr},
           {"message", &kMessage},
           {"isApiErrorMessage", nullptr},
           {"toolUseResult", &kToolUseResult},
           {"tool_use_result", &kToolUseResult},
           {"customTitle", nullptr},
           {"title", nullptr},
           {"summary", nullptr},
           {"operation", nullptr},
           {"content", nullptr},
           {"level", nullptr},
           {"attachment", &kAttachment}}};
  s.placeholders = true;
  return s;
}();
// Codex records are small apart from the instructions, encrypted reasoning and pasted images.
const Shape kCodexRecord = [] {
  Shape s{{{"instructions", nullptr},
           {"base_instructions", nullptr},
           {"user_instructions", nullptr},
           {"developer_instructions", nullptr},
           {"encrypted_content", nullptr},
           {"image_url", nullptr}}};
  s.exclude = true;
  return s;
}();

// An agent run's streamed output: the members the run's reader uses and nothing of the
// assistant's work or the tools' output.
const Shape kRunToolResult{{{"isAsync", nullptr}, {"agentId", nullptr}, {"taskId", nullptr}, {"backgroundTaskId", nullptr}}};
const Shape kRunPart{{{"type", nullptr}, {"text", nullptr}, {"tool_use_id", nullptr}}};
const Shape kRunMessage{{{"content", &kRunPart}}};
const Shape kRunPlanInput{{{"plan", nullptr}}};
const Shape kRunDenial{{{"tool_name", nullptr}, {"tool_input", &kRunPlanInput}}};
const Shape kRunItem{{{"type", nullptr}, {"text", nullptr}}};
const Shape kRunError{{{"message", nullptr}}};
const Shape kRunMsg{{{"session_id", nullptr}}};
const Shape kRunRecord{{{"type", nullptr},
                        {"subtype", nullptr},
                        {"session_id", nullptr},
                        {"task_id", nullptr},
                        {"tool_use_id", nullptr},
                        {"status", nullptr},
                        {"isReplay", nullptr},
                        {"tool_use_result", &kRunToolResult},
                        {"toolUseResult", &kRunToolResult},
                        {"message", &kRunMessage},
                        {"result", nullptr},
                        {"is_error", nullptr},
                        {"permission_denials", &kRunDenial},
                        {"thread_id", nullptr},
                        {"item", &kRunItem},
                        {"error", &kRunError},
                        {"msg", &kRunMsg}}};

const Shape::Key* find_key(const Shape& shape, std::string_view key) {
  for (const auto& k : shape.keys) {
    if (k.name == key) return &k;
  }
  return nullptr;
}

// depth counts the arrays and objects around the value; past kMaxJsonDepth the line is a bad
// value, so no record deeper than the other JSON readers allow ever leaves this file.
template <class V>
error_code convert(V&& value, const Shape* shape, Json& out, std::size_t depth);

error_code convert_number(od::number number, Json& out) {
  switch (number.get_number_type()) {
    case od::number_type::signed_integer: out = number.get_int64(); break;
    case od::number_type::unsigned_integer: out = number.get_uint64(); break;
    default: out = number.get_double(); break;
  }
  return simdjson::SUCCESS;
}

template <class V>
error_code convert_object(V&& value, const Shape* shape, Json& out, std::size_t depth) {
  od::object object;
  if (auto err = value.get_object().get(object)) return err;
  out = Json::object();
  std::string tool_name;
  bool name_seen = false;
  for (auto field : object) {
    std::string_view key;
    if (auto err = field.unescaped_key().get(key)) return err;
    const Shape* child = nullptr;
    bool take = true;
    if (shape && shape->exclude) {
      take = !find_key(*shape, key);
      child = shape;
    } else if (shape) {
      const Shape::Key* k = find_key(*shape, key);
      take = k != nullptr;
      child = k ? k->shape : nullptr;
      if (shape->tool_part && key == "input") {
        take = true;
        child = name_seen && tool_name != "TaskCreate" ? &kInput : &kInputWithContent;
      }
    }
    if (!take) {
      if (shape && shape->placeholders && out.size() < 12 && !out.contains(key)) out[std::string(key)] = nullptr;
      continue;
    }
    Json member;
    if (auto err = convert(field.value(), child, member, depth)) return err;
    if (shape && shape->tool_part && key == "name" && member.is_string()) {
      name_seen = true;
      tool_name = member.get<std::string>();
    }
    out[std::string(key)] = std::move(member);
  }
  return simdjson::SUCCESS;
}

template <class V>
error_code convert(V&& value, const Shape* shape, Json& out, std::size_t depth) {
  od::json_type type;
  if (auto err = value.type().get(type)) return err;
  if ((type == od::json_type::object || type == od::json_type::array) && ++depth > kMaxJsonDepth) {
    return simdjson::DEPTH_ERROR;
  }
  switch (type) {
    case od::json_type::object:
      return convert_object(value, shape, out, depth);
    case od::json_type::array: {
      od::array array;
      if (auto err = value.get_array().get(array)) return err;
      out = Json::array();
      for (auto element : array) {
        od::value item;
        if (auto err = element.get(item)) return err;
        Json converted;
        if (auto err = convert(item, shape, converted, depth)) return err;
        out.push_back(std::move(converted));
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto err = value.get_string().get(s)) return err;
      out = std::string(s);
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      od::number number;
      if (auto err = value.get_number().get(number)) {
        // Integers too large for 64 bits read as floating point.
        double d;
        if (value.get_double().get(d)) return err;
        out = d;
        return simdjson::SUCCESS;
      }
      return convert_number(number, out);
    }
    case od::json_type::boolean: {
      bool b;
      if (auto err = value.get_bool().get(b)) return err;
      out = b;
      return simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto err = value.is_null().get(is_null)) return err;
      if (!is_null) return simdjson::N_ATOM_ERROR;
      out = nullptr;
      return simdjson::SUCCESS;
    }
  }
  return simdjson::TAPE_ERROR;
}

}  // namespace

struct LineParser::Impl {
  od::parser parser;
  std::vector<char> buffer;

  error_code parse_padded(std::string_view line, const Shape& shape, Json& out, std::size_t readable) {
    const char* data = line.data();
    std::size_t capacity = readable;
    if (capacity < line.size() + simdjson::SIMDJSON_PADDING) {
      if (buffer.size() < line.size() + simdjson::SIMDJSON_PADDING) buffer.resize(line.size() + simdjson::SIMDJSON_PADDING);
      std::memcpy(buffer.data(), line.data(), line.size());
      std::memset(buffer.data() + line.size(), ' ', simdjson::SIMDJSON_PADDING);
      data = buffer.data();
      capacity = buffer.size();
    }
    od::document doc;
    if (auto err = parser.iterate(data, line.size(), capacity).get(doc)) return err;
    if (auto err = convert(doc, &shape, out, 0)) return err;
    // Anything after the value makes the line something other than one JSON value.
    const char* location = nullptr;
    if (doc.current_location().get(location) == simdjson::SUCCESS) return simdjson::TRAILING_CONTENT;
    return simdjson::SUCCESS;
  }
};

LineParser::LineParser() : impl_(std::make_unique<Impl>()) {}
LineParser::~LineParser() = default;

std::size_t LineParser::padding() { return simdjson::SIMDJSON_PADDING; }

std::expected<Json, std::string> LineParser::parse(std::string_view line, AgentKind agent, std::size_t readable) {
  return parse_shaped(line, agent == AgentKind::Codex ? kCodexRecord : kClaudeRecord, readable);
}

std::expected<Json, std::string> LineParser::parse_run_output(std::string_view line, std::size_t readable) {
  return parse_shaped(line, kRunRecord, readable);
}

std::expected<Json, std::string> LineParser::parse_shaped(std::string_view line, const Shape& shape,
                                                          std::size_t readable) {
  Json out;
  error_code err = impl_->parse_padded(line, shape, out, readable);
  if (err == simdjson::UTF8_ERROR) {
    std::string lossy = utf8_lossy(line);
    out = Json();
    err = impl_->parse_padded(lossy, shape, out, 0);
  }
  if (err) return std::unexpected(std::string(simdjson::error_message(err)));
  return out;
}

}  // namespace hk::sessions
