/*
 * Turns one transcript or run-output line into a small JSON value, guided by constant tables of
 * the members worth keeping. The public parse calls choose a table; parse_shaped then has
 * Impl::parse_padded put enough readable bytes behind the line and hand it to the walker, which
 * reports each kept value to a JsonSink that builds the result in place. A line with bad UTF-8
 * goes through that path a second time after repair. The walker and the copy buffer are kept
 * between calls, so one parser must not be used by two threads at once.
 */
#include "sessions/record_lines.h"

#include <simdjson.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "core/text.h"
#include "sessions/line_walk.h"

namespace hk::sessions {

using simdjson::error_code;

namespace {

using Key = Shape::Key;

// The array's length is deduced, so the count can't drift from the table. The Shape stores just a
// pointer to the keys, so the array has to outlive it, as the namespace-level constants here do.
template <std::size_t N>
constexpr Shape shape_of(const Key (&keys)[N]) {
  return Shape{keys, N};
}

constexpr Key kUsageKeys[] = {{"input_tokens", nullptr}, {"output_tokens", nullptr}, {"cache_creation_input_tokens", nullptr}};
constexpr Shape kUsage = shape_of(kUsageKeys);
constexpr Key kTextItemKeys[] = {{"type", nullptr}, {"text", nullptr}};
constexpr Shape kTextItems = shape_of(kTextItemKeys);
constexpr Key kInputKeys[] = {
    {"file_path", nullptr}, {"notebook_path", nullptr}, {"description", nullptr}, {"action_summary", nullptr},
    {"command", nullptr},   {"pattern", nullptr},       {"url", nullptr},         {"query", nullptr},
    {"skill", nullptr},     {"todos", nullptr},         {"subject", nullptr},     {"title", nullptr},
    {"plan", nullptr},      {"questions", nullptr},     {"taskId", nullptr},      {"id", nullptr},
    {"task_id", nullptr},   {"status", nullptr},        {"items", nullptr},       {"advance", nullptr},
    {"done", nullptr},      {"start", nullptr},
    // Only a task's creation reads "content" of its input; a Write carries the whole file there.
    {"content", nullptr}};
// Leaves out the last of the 23 keys, so "content" must stay at the end of the table. A key added
// after it would be the one dropped here, and whole file contents would be kept for ordinary tool
// calls.
constexpr Shape kInput{kInputKeys, std::size(kInputKeys) - 1};
constexpr Shape kInputWithContent = shape_of(kInputKeys);
constexpr Key kPartKeys[] = {{"type", nullptr},        {"text", nullptr},     {"id", nullptr},
                             {"name", nullptr},        {"tool_use_id", nullptr}, {"is_error", nullptr},
                             {"content", &kTextItems}};
// "input" is missing from the key table because its shape depends on the part's name; the last two
// fields supply the two choices. The two false values are exclude and placeholders.
constexpr Shape kPart{kPartKeys, std::size(kPartKeys), false, false, &kInput, &kInputWithContent};
constexpr Key kMessageKeys[] = {
    {"model", nullptr}, {"id", nullptr}, {"usage", &kUsage}, {"content", &kPart}, {"stop_reason", nullptr}};
constexpr Shape kMessage = shape_of(kMessageKeys);
constexpr Key kHunkKeys[] = {{"lines", nullptr}};
constexpr Shape kHunk = shape_of(kHunkKeys);
constexpr Key kTaskRefKeys[] = {{"id", nullptr}};
constexpr Shape kTaskRef = shape_of(kTaskRefKeys);
constexpr Key kToolUseResultKeys[] = {{"isAsync", nullptr},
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
                                      {"answers", nullptr}};
constexpr Shape kToolUseResult = shape_of(kToolUseResultKeys);
constexpr Key kAttachmentKeys[] = {{"type", nullptr}, {"commandMode", nullptr}, {"origin", nullptr}, {"prompt", nullptr}};
constexpr Shape kAttachment = shape_of(kAttachmentKeys);
// A reader that starts using another member needs it listed here, or it will find null or nothing.
// Both spellings of the tool result share one shape.
constexpr Key kClaudeRecordKeys[] = {{"isSidechain", nullptr},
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
                                     {"attachment", &kAttachment}};
// The final true turns on placeholders, so a null in the result can mean a member that was present
// but skipped, not just one whose value was null.
constexpr Shape kClaudeRecord{kClaudeRecordKeys, std::size(kClaudeRecordKeys), false, true};
// Codex records are small apart from the instructions, encrypted reasoning and pasted images.
constexpr Key kCodexSkippedKeys[] = {{"instructions", nullptr},           {"base_instructions", nullptr},
                                     {"user_instructions", nullptr},      {"developer_instructions", nullptr},
                                     {"encrypted_content", nullptr},      {"image_url", nullptr}};
// The final true is exclude, which reverses the table's meaning: a member is kept unless named
// above. New members of Codex records therefore come through without a change here.
constexpr Shape kCodexRecord{kCodexSkippedKeys, std::size(kCodexSkippedKeys), true};

// An agent run's streamed output: the members the run's reader uses and nothing of the
// assistant's work or the tools' output.
constexpr Key kRunToolResultKeys[] = {
    {"isAsync", nullptr}, {"agentId", nullptr}, {"taskId", nullptr}, {"backgroundTaskId", nullptr}};
constexpr Shape kRunToolResult = shape_of(kRunToolResultKeys);
constexpr Key kRunPartKeys[] = {{"type", nullptr}, {"text", nullptr}, {"tool_use_id", nullptr}};
constexpr Shape kRunPart = shape_of(kRunPartKeys);
constexpr Key kRunMessageKeys[] = {{"content", &kRunPart}};
constexpr Shape kRunMessage = shape_of(kRunMessageKeys);
constexpr Key kRunPlanInputKeys[] = {{"plan", nullptr}};
constexpr Shape kRunPlanInput = shape_of(kRunPlanInputKeys);
constexpr Key kRunDenialKeys[] = {{"tool_name", nullptr}, {"tool_input", &kRunPlanInput}};
constexpr Shape kRunDenial = shape_of(kRunDenialKeys);
constexpr Key kRunItemKeys[] = {{"type", nullptr}, {"text", nullptr}};
constexpr Shape kRunItem = shape_of(kRunItemKeys);
constexpr Key kRunErrorKeys[] = {{"message", nullptr}};
constexpr Shape kRunError = shape_of(kRunErrorKeys);
constexpr Key kRunMsgKeys[] = {{"session_id", nullptr}};
constexpr Shape kRunMsg = shape_of(kRunMsgKeys);
// This table serves both agents' run output. Placeholders stay off, so a member that isn't listed
// leaves no trace in the result.
constexpr Key kRunRecordKeys[] = {{"type", nullptr},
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
                                  {"msg", &kRunMsg}};
constexpr Shape kRunRecord = shape_of(kRunRecordKeys);

// The walk's header avoids the JSON library and so has its own copy of the limit; this stops the
// build if the two differ.
static_assert(kLineMaxDepth == kMaxJsonDepth);

// Builds the kept members into a JSON value as the walk reports them. Keys keep their order;
// a key met twice keeps its first place and its last value.
class JsonSink final : public ValueSink {
 public:
  explicit JsonSink(Json& root) : root_(root) {}

  // Room for every member at once: a JSON object's members are key and value pairs whose key
  // is const, so growing the object would copy every value already in it, subtrees included.
  void begin_object(std::size_t members) override {
    // The object is first put in its final place, so the reservation below is made on the stored
    // object that open_.back() points to.
    open(Json::object());
    open_.back()->get_ref<Json::object_t&>().reserve(members);
  }
  void begin_array() override { open(Json::array()); }
  void end() override { open_.pop_back(); }
  void key(std::string_view key) override { key_.assign(key); }
  void placeholder(std::string_view key) override {
    Json& object = *open_.back();
    // Kept members count towards the 12 as well: with 5 kept so far, 7 names can be added and the
    // next is ignored. Kept members may still go past 12. The contains test protects a value
    // already stored under that name from being replaced by null.
    if (object.size() < 12 && !object.contains(key)) object[std::string(key)] = nullptr;
  }
  void string(std::string_view text) override { slot() = std::string(text); }
  void long_string(std::size_t capacity, StringWriter& writer) override {
    std::string text;
    // The string gets its room without being zeroed first, and the count the writer returns
    // becomes its length: with a capacity of 400 and 300 bytes written, the text is 300 long and
    // the padding is gone. A failed write returns 0 and leaves it empty.
    text.resize_and_overwrite(capacity, [&](char* out, std::size_t) { return writer.write(out); });
    slot() = std::move(text);
  }
  void signed_integer(std::int64_t n) override { slot() = n; }
  void unsigned_integer(std::uint64_t n) override { slot() = n; }
  void floating(double d) override { slot() = d; }
  void boolean(bool b) override { slot() = b; }
  void null() override { slot() = nullptr; }

 private:
  // Where the next value goes: the root, the end of the open array, or the open object's key.
  Json& slot() {
    // With nothing open, the value becomes the whole result, so the sink doesn't require a line to
    // be an object.
    if (open_.empty()) return root_;
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(nullptr);
      return parent.back();
    }
    return parent[key_];
  }
  void open(Json empty) {
    // The slot must be found before the push, since it depends on the parent still being the last
    // entry of open_. By then key_ has been used, so the keys of the new object may overwrite it.
    Json& at = slot();
    at = std::move(empty);
    open_.push_back(&at);
  }

  Json& root_;
  // The pointers stay valid because values are added just to the innermost container. Its growth
  // can move its own finished children, but none of those is on this stack.
  std::vector<Json*> open_;  // the objects and arrays begun and not ended, outermost first
  std::string key_;
};

// The kernel the running CPU can use, as simdjson's own dispatch chose it for its DOM parser
// (SIMDJSON_FORCE_IMPLEMENTATION included).
std::unique_ptr<LineWalker> best_walker() {
  const std::string name = simdjson::get_active_implementation()->name();
  // An icelake CPU also has AVX2, so it takes the haswell walk; other names get the portable one.
  // The name is checked before the factory is called, as that code may itself use AVX2.
  if (name == "haswell" || name == "icelake") {
    // The factory answers null when its file was built without AVX2, and the portable walker is
    // used instead.
    if (auto walker = make_haswell_walker()) return walker;
  }
  return make_portable_walker();
}

}  // namespace

struct LineParser::Impl {
  std::unique_ptr<LineWalker> walker;
  // Grows to fit the longest line copied so far and isn't shrunk, so later lines seldom need an
  // allocation.
  std::vector<char> buffer;

  error_code parse_padded(std::string_view line, const Shape& shape, Json& out, std::size_t readable) {
    const char* data = line.data();
    std::size_t capacity = readable;
    // With 64 bytes of padding, a 100-byte line needs 164 readable bytes: 200 lets it be parsed
    // where it lies, while 100, or the default 0, has it copied.
    if (capacity < line.size() + simdjson::SIMDJSON_PADDING) {
      if (buffer.size() < line.size() + simdjson::SIMDJSON_PADDING) buffer.resize(line.size() + simdjson::SIMDJSON_PADDING);
      std::memcpy(buffer.data(), line.data(), line.size());
      // The buffer may still hold an earlier, longer line. Blanks over the padding keep its bytes
      // from directly following this one.
      std::memset(buffer.data() + line.size(), ' ', simdjson::SIMDJSON_PADDING);
      data = buffer.data();
      // This can exceed the line plus its padding when an earlier line was longer; the line's own
      // size, passed separately, marks where the JSON ends.
      capacity = buffer.size();
    }
    JsonSink sink(out);
    return static_cast<error_code>(walker->walk(data, line.size(), capacity, shape, sink));
  }
};

LineParser::LineParser(LineKernel kernel) : impl_(std::make_unique<Impl>()) {
  impl_->walker = kernel == LineKernel::Portable ? make_portable_walker() : best_walker();
}

const char* LineParser::kernel() const { return impl_->walker->kernel(); }

// Defined here because unique_ptr needs the complete Impl to delete it, and the header just
// declares that type.
LineParser::~LineParser() = default;

// Passed on through a function so that callers can size their buffers without including simdjson.
std::size_t LineParser::padding() { return simdjson::SIMDJSON_PADDING; }

std::expected<Json, std::string> LineParser::parse(std::string_view line, AgentKind agent, std::size_t readable) {
  // Any agent other than Codex is read with the Claude table.
  return parse_shaped(line, agent == AgentKind::Codex ? kCodexRecord : kClaudeRecord, readable);
}

std::expected<Json, std::string> LineParser::parse_run_output(std::string_view line, std::size_t readable) {
  return parse_shaped(line, kRunRecord, readable);
}

std::expected<Json, std::string> LineParser::parse_shaped(std::string_view line, const Shape& shape,
                                                          std::size_t readable) {
  Json out;
  error_code err = impl_->parse_padded(line, shape, out, readable);
  // Repair is tried after a failure, so well-formed lines don't pay for it. Other errors go
  // straight to the caller.
  if (err == simdjson::UTF8_ERROR) {
    std::string lossy = utf8_lossy(line);
    // The failed pass may already have stored some members, so the second one starts from an empty
    // value.
    out = Json();
    // The repaired text is a new string, often longer since U+FFFD takes three bytes. The caller's
    // readable count doesn't apply to it, and 0 forces the padded copy.
    err = impl_->parse_padded(lossy, shape, out, 0);
  }
  if (err) return std::unexpected(std::string(simdjson::error_message(err)));
  return out;
}

}  // namespace hk::sessions
