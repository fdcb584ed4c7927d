/*
 * Applies Claude transcript records to a SessionState, one call of parse_claude_line per record.
 * The record's type picks a reader; for user, assistant and system records read_common_fields
 * first brings folder, branch and times up to date. User text, whether typed, queued or part of a
 * message, goes through parse_claude_user_text, which sorts commands and notices from prompts.
 * Assistant records add tokens, text and tool calls and decide whether the turn goes on or ends.
 * Token totals and turn state build on earlier records, so records must arrive in transcript
 * order.
 */
#include "sessions/claude_records.h"

#include <array>

#include "core/text.h"
#include "core/time.h"
#include "sessions/tool_calls.h"
#include "sessions/tool_results.h"

namespace hk::sessions {

namespace {

// Texts that open with one of these are dropped instead of becoming prompts. They are compared as
// prefixes, so "<ide_" covers each tag that begins that way.
constexpr std::array<std::string_view, 10> kNoticePrefixes = {
    "<local-command-stdout>", "<local-command-stderr>", "<local-command-caveat>", "Caveat:", "<bash-stdout>",
    "<bash-stderr>",          "<user-memory-input>",    "<task-notification>",    "<ide_",   "<system-reminder>"};

// A missing member, or one that is not a boolean, counts as false.
bool is_true(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }

// A text made only of image placeholders ("[Image #1]") records nothing.
bool only_image_placeholders(std::string_view text) {
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = trim(line);
    if (!t.empty() && !t.starts_with("[Image")) return false;
  }
  return true;
}

// The first folder seen is kept, while the branch follows the latest record. An empty branch or
// "HEAD" names no branch and leaves the earlier one. The current round's time moves only for
// assistant records, so a new user message does not lengthen the round before it.
void read_common_fields(SessionState& state, const Json& record, OptTime time, bool assistant) {
  if (state.cwd.empty()) {
    if (const Json* cwd = json_member(&record, "cwd"); cwd && cwd->is_string()) state.cwd = cwd->get<std::string>();
  }
  if (const Json* branch = json_member(&record, "gitBranch"); branch && branch->is_string()) {
    const std::string& b = branch->get_ref<const std::string&>();
    if (!b.empty() && b != "HEAD") state.branch = b;
  }
  if (!time) return;
  // Zero stands for not set yet. The end time takes the maximum, so a record with an earlier
  // timestamp cannot move it back.
  if (state.started == 0) state.started = *time;
  state.updated = std::max(state.updated, *time);
  if (assistant) {
    if (Round* round = current_round(state)) round->updated = std::max(round->updated, *time);
  }
}

void read_user_message(SessionState& state, const Json& record, OptTime time, ParseContext& context) {
  if (is_true(json_member(&record, "isMeta"))) return;
  // A compaction summary arrives as a user message; it is noted as an event and returns here, or
  // its text would be taken for a prompt.
  if (is_true(json_member(&record, "isCompactSummary"))) {
    push_event(state, "info", "Context compacted", time);
    note_compacted(state, time);
    return;
  }
  const Json* content = json_member(json_member(&record, "message"), "content");
  if (!content) return;
  if (content->is_string()) {
    parse_claude_user_text(state, content->get_ref<const std::string&>(), time);
    return;
  }
  if (!content->is_array()) return;
  // The structured result sits on the record, not on the content part, and may be spelled either
  // way.
  const Json* result = json_member(&record, "toolUseResult");
  if (!result) result = json_member(&record, "tool_use_result");
  bool image = false;
  bool other = false;
  for (const Json& part : *content) {
    std::string_view type = json_str(part, "type");
    if (type == "tool_result") {
      record_tool_result(state, part, result, time, context.home);
      // The record has one structured result, so the first tool_result part takes it and later
      // parts get null, which keeps it from being credited to two calls.
      result = nullptr;
      other = true;
    } else if (type == "text") {
      parse_claude_user_text(state, json_str(part, "text"), time);
      other = true;
    } else if (type == "image") {
      image = true;
    }
  }
  if (image && !other) add_user_prompt(state, "Image", false, time);
}

void read_system_message(SessionState& state, const Json& record, OptTime time) {
  if (json_str(record, "level") != "error") return;
  std::string m = first_line(json_str(record, "content"), 200);
  if (m.empty()) return;
  push_log(state, "err", m);
  // An error equal to the last chat entry is not shown in the chat twice; the log and the event
  // list still receive it.
  if (state.chat && !last_chat_is(state, "err", m)) push_chat(state, make_chat_item(state, "err", m, time));
  push_event(state, "fail", m, time);
}

void read_assistant_message(SessionState& state, const Json& record, OptTime time, ParseContext& context) {
  const Json* message = json_member(&record, "message");
  if (message && !message->is_object()) message = nullptr;
  // An API error ends the turn as failed before model, tokens or content are read, so its text is
  // not recorded as the agent's answer.
  if (is_true(json_member(&record, "isApiErrorMessage"))) {
    std::string text = message ? tool_result_text(json_member(message, "content")) : "";
    if (text.empty()) text = "API error";
    fail_turn(state, text, time);
    return;
  }
  if (!message) return;
  if (const Json* model = json_member(message, "model"); model && model->is_string()) {
    const std::string& m = model->get_ref<const std::string&>();
    // A name that opens with "<" is a marker rather than a model, so the last real model stays.
    if (!m.starts_with("<")) state.model = model_name(m);
  }
  const Json* id = json_member(message, "id");
  const Json* usage = json_member(message, "usage");
  if (id && id->is_string() && usage) {
    std::uint64_t u = sum_usage(usage);
    // Several records can carry the same message id, each with usage for the whole message, so
    // within an id the maximum counts and only a new id adds. With id A at 100 and then 140, and
    // id B at 60, message_tokens goes 100, 140, 60, earlier_tokens becomes 140 and the total is
    // 200.
    if (id->get_ref<const std::string&>() == state.last_message_id) {
      state.message_tokens = std::max(state.message_tokens, u);
    } else {
      state.earlier_tokens += state.message_tokens;
      state.last_message_id = id->get<std::string>();
      state.message_tokens = u;
    }
    state.tokens = state.message_tokens + state.earlier_tokens;
    if (Round* round = current_round(state)) {
      // The round's share is the total less the count at its start; the test keeps the unsigned
      // subtraction from wrapping when the total is below the base.
      round->tokens = state.tokens >= round->token_base ? state.tokens - round->token_base : 0;
    }
  }
  bool text_recorded = false;
  bool tool_seen = false;
  if (const Json* content = json_member(message, "content"); content && content->is_array()) {
    for (const Json& part : *content) {
      std::string_view type = json_str(part, "type");
      if (type == "text") {
        if (add_agent_text(state, json_str(part, "text"), "⏺ ")) text_recorded = true;
      } else if (type == "tool_use") {
        summarize_claude_tool(state, part, time, context.home);
        tool_seen = true;
      }
    }
  }
  if (tool_seen) {
    // A tool call means the turn is still running, so the return skips the stop_reason checks
    // below. A turn in the Plan state keeps it, since the plan has not been settled by the call
    // itself.
    if (state.turn != TurnState::Plan) state.turn = TurnState::Tool;
    return;
  }
  if (const Json* stop = json_member(message, "stop_reason"); stop && stop->is_string()) {
    const std::string& reason = stop->get_ref<const std::string&>();
    if (reason == "end_turn" || reason == "max_tokens" || reason == "stop_sequence") {
      // These three reasons end the turn. Another reason shows that work goes on, so a turn
      // already marked as ended is opened again.
      finish_turn(state, true, time);
    } else if (state.turn == TurnState::Ended) {
      state.turn = TurnState::Working;
    }
    return;
  }
  // Without a stop_reason the end has to be inferred: text was recorded and no tool call awaits
  // its result. The false passed here, against true above, tells finish_turn which of the two
  // cases it has.
  if (text_recorded && state.pending_ids.empty()) {
    finish_turn(state, false, time);
  } else if (state.turn == TurnState::Ended) {
    state.turn = TurnState::Working;
  }
}

}  // namespace

// A missing or non-text timestamp gives nothing, and callers then leave the session's times alone.
OptTime record_time(const Json& record) {
  const Json* ts = json_member(&record, "timestamp");
  if (!ts || !ts->is_string()) return std::nullopt;
  return parse_rfc3339(ts->get_ref<const std::string&>());
}

void parse_claude_line(SessionState& state, const Json& record, ParseContext& context) {
  // Checked before anything else, so a sub-agent's record cannot touch the session's times, branch
  // or tokens.
  if (is_true(json_member(&record, "isSidechain"))) return;
  const std::string type(json_str(record, "type"));
  const OptTime time = record.is_object() ? record_time(record) : std::nullopt;
  if (type == "user") {
    read_common_fields(state, record, time, false);
    read_user_message(state, record, time, context);
  } else if (type == "assistant") {
    read_common_fields(state, record, time, true);
    read_assistant_message(state, record, time, context);
  } else if (type == "system") {
    read_common_fields(state, record, time, false);
    read_system_message(state, record, time);
  } else if (type == "attachment") {
    read_queued_prompt(state, record, time);
  } else if (type == "custom-title") {
    std::string t;
    // The first key that holds text decides, even if that text is blank; a blank title returns
    // below and leaves the present title and its lock unchanged.
    for (std::string_view key : {"customTitle", "title"}) {
      const Json* v = json_member(&record, key);
      if (v && v->is_string()) {
        t = std::string(trim(v->get_ref<const std::string&>()));
        break;
      }
    }
    if (t.empty()) return;
    state.title = first_line(t, 90);
    state.title_locked = true;
  } else if (type == "summary") {
    if (const Json* s = json_member(&record, "summary"); s && s->is_string()) {
      state.fallback_title = first_line(s->get_ref<const std::string&>(), 90);
    }
  } else if (type == "queue-operation") {
    // Queued content can report on background work, so it is only used to settle that work; it is
    // not added as a prompt here.
    if (json_str(record, "operation") == "enqueue") settle_background_work(state, json_str(record, "content"));
  } else if (type == "progress" || type == "file-history-snapshot") {
    // Sub-agent progress and file snapshots say nothing about the session itself.
  } else {
    log_unknown(context, "Claude line type \"" + type + "\"", record, state.file_name);
  }
}

void parse_claude_user_text(SessionState& state, std::string_view text, OptTime time) {
  std::string_view t = trim(text);
  if (t.empty()) return;
  // The bracket is left open on purpose of matching, so longer forms of the notice count as
  // interruptions too.
  if (t.starts_with("[Request interrupted by user")) {
    interrupt_turn(state, time);
    return;
  }
  if (only_image_placeholders(t)) return;
  // Runs before the notice prefixes are filtered out, because a notice that is not shown as a
  // prompt can still settle background work.
  settle_background_work(state, t);
  if (t.find("<command-name>") != std::string_view::npos) {
    auto name = between(t, "<command-name>", "</command-name>");
    auto args = between(t, "<command-args>", "</command-args>");
    // Name and arguments are joined with a space and trimmed again: "/model" with "opus" gives
    // "/model opus", and without arguments the trailing space goes. If both are blank nothing is
    // recorded.
    std::string cmd = std::string(trim(
        std::string(name ? trim(*name) : std::string_view()) + " " + std::string(args ? trim(*args) : std::string_view())));
    if (cmd.empty()) return;
    push_log(state, "you", "› " + first_line(cmd, 200));
    push_event(state, "info", "You ran " + first_line(cmd, 90), time);
    if (state.chat) push_chat(state, make_chat_item(state, "you", cmd, time));
    return;
  }
  if (auto b = between(t, "<bash-input>", "</bash-input>")) {
    push_log(state, "you", "› !" + first_line(*b, 200));
    if (state.chat) push_chat(state, make_chat_item(state, "you", std::string("!").append(trim(*b)), time));
    return;
  }
  for (std::string_view prefix : kNoticePrefixes) {
    if (t.starts_with(prefix)) return;
  }
  // The text that carries a continued conversation over is searched for anywhere, not just at the
  // start, and is not a prompt.
  if (t.find("This session is being continued from a previous conversation") != std::string_view::npos) return;
  add_user_prompt(state, t, false, time);
}

void read_queued_prompt(SessionState& state, const Json& record, OptTime time) {
  const Json* a = json_member(&record, "attachment");
  if (!a) return;
  if (json_str(a, "type") != "queued_command") return;
  const Json* kind = json_member(json_member(a, "origin"), "kind");
  bool human = kind && kind->is_string() && kind->get_ref<const std::string&>() == "human";
  // Either sign is enough: the command mode is "prompt", or the origin says a human sent it.
  if (json_str(a, "commandMode") != "prompt" && !human) return;
  std::string p;
  if (const Json* prompt = json_member(a, "prompt")) {
    if (prompt->is_string()) {
      p = prompt->get<std::string>();
    } else if (prompt->is_array()) {
      bool first = true;
      for (const Json& item : *prompt) {
        if (json_str(item, "type") != "text") continue;
        // The flag, not p.empty(), decides on the line break, so an empty first part still keeps
        // its own line. Parts that are not text are passed over.
        if (!first) p += '\n';
        p += json_str(item, "text");
        first = false;
      }
    }
  }
  parse_claude_user_text(state, p, time);
}

// Drops the "claude-" prefix and eight-digit dates, then looks at what is left.
// "claude-opus-4-5-20251101" leaves opus, 4 and 5 and becomes "Opus 4.5". In
// "claude-3-5-sonnet-20241022" the pieces after the first are not all digits, so it returns
// "3-5-sonnet-20241022", date included.
std::string model_name(std::string_view model) {
  std::string_view rest = model;
  if (rest.starts_with("claude-")) rest.remove_prefix(7);
  auto all_digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<std::string_view> pieces;
  for (std::string_view piece : split(rest, '-')) {
    if (piece.size() == 8 && all_digits(piece)) continue;
    pieces.push_back(piece);
  }
  // The size test comes first because begin() + 1 needs at least one piece, and a name without a
  // number has nothing to format.
  bool numeric_tail = pieces.size() >= 2 && std::all_of(pieces.begin() + 1, pieces.end(), all_digits);
  if (!numeric_tail) return std::string(rest);
  std::string out(pieces[0]);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  out += ' ';
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (i > 1) out += '.';
    out += pieces[i];
  }
  return out;
}

// Adds just these three counts; other members, such as tokens read from the cache, are left out. A
// missing, negative or non-integer count adds nothing, and a usage value that is not an object
// gives 0.
std::uint64_t sum_usage(const Json* usage) {
  if (!usage || !usage->is_object()) return 0;
  std::uint64_t sum = 0;
  for (std::string_view key : {"input_tokens", "output_tokens", "cache_creation_input_tokens"}) {
    const Json* v = json_member(usage, key);
    if (!v) continue;
    if (v->is_number_unsigned()) sum += v->get<std::uint64_t>();
    else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) sum += static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return sum;
}

}  // namespace hk::sessions
