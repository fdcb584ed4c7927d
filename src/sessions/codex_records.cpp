/*
 * Applies Codex transcript lines to a SessionState. parse_codex_line updates the times and then
 * routes by type: session and turn settings are stored directly, response items go to
 * parse_codex_item and events to read_event. A tool call and its output are separate records
 * joined by call id: summarize_codex_tool stores a ToolCall and marks the id as pending, and
 * read_tool_output later clears the id and judges the result with what was stored. Lines must
 * therefore be read in order. Rate limits go to the ParseContext instead of the session.
 */
#include "sessions/codex_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "core/time.h"
#include "sessions/claude_records.h"
#include "sessions/record_lines.h"
#include "sessions/session_paths.h"
#include "sessions/tool_calls.h"

namespace hk::sessions {

namespace {

// Tools whose arguments hold a command line. Their calls are summarized as "Run ..." and checked
// for whether the command may change files.
constexpr std::array<std::string_view, 6> kShellTools = {"shell",         "local_shell",   "exec_command",
                                                         "unified_exec", "shell_command", "container.exec"};
// Known events that change nothing here. Listing them keeps them out of log_unknown, which is left
// for types the reader has not met.
constexpr std::array<std::string_view, 24> kQuietEvents = {
    "warning",           "turn_diff",         "plan_update",           "item_started",
    "item_completed",    "undo_started",      "undo_completed",        "agent_reasoning",
    "agent_reasoning_raw_content", "agent_reasoning_section_break", "web_search_begin", "web_search_end",
    "exec_command_begin", "exec_command_output_delta", "exec_command_end", "exec_approval_request",
    "patch_apply_begin", "patch_apply_end",   "apply_patch_approval_request", "mcp_tool_call_begin",
    "mcp_tool_call_end", "view_image_tool_call", "background_event",     "session_configured"};

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Accepts null, so the result of json_member can be tested directly.
bool is_text(const Json* v) { return v && v->is_string(); }

// Seconds as floating point to milliseconds, saturating; not a number gives 0.
Time seconds_to_ms(double seconds) {
  double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  // The bounds are tested before the cast because converting a double outside the integer's range
  // is undefined behavior.
  if (ms >= static_cast<double>(std::numeric_limits<Time>::max())) return std::numeric_limits<Time>::max();
  if (ms <= static_cast<double>(std::numeric_limits<Time>::min())) return std::numeric_limits<Time>::min();
  return static_cast<Time>(ms);
}

// Splits on line feeds and drops a carriage return at each line's end. The views point into text,
// which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
  }
  return out;
}

// A step without text or with a status step_status does not know is dropped, so the plan can hold
// fewer steps than the record lists.
std::optional<PlanStep> codex_plan_step(const Json& item) {
  const Json* step = json_member(&item, "step");
  if (!is_text(step)) return std::nullopt;
  auto status = step_status(json_str(item, "status"));
  if (!status) return std::nullopt;
  return PlanStep{step->get<std::string>(), *status};
}

std::vector<std::string> patch_paths(const std::vector<std::string_view>& lines) {
  std::vector<std::string> out;
  for (std::string_view line : lines) {
    // The 14 skipped characters are the length of "*** Add File: ". Only added files are
    // collected; the caller uses the list to tell new files from edited ones.
    if (line.starts_with("*** Add File: ")) out.emplace_back(trim(line.substr(14)));
  }
  return out;
}

// A call that awaits output is added as "run" with its id, by which set_chat_result later finds
// it. Calls with no output to wait for are added as "ok" with an empty id.
void add_tool_chat(SessionState& state, const std::string& summary, std::string_view state_text, OptTime time,
                   const std::string& call_id) {
  if (!state.chat) return;
  ChatItem item = make_chat_item(state, "tool", summary, time);
  item.state = std::string(state_text);
  item.call_id = call_id;
  push_chat(state, std::move(item));
}

// Records the start of a call: log line, action, chat entry and a ToolCall kept under its id. What
// the call did to its files is noted only when read_tool_output sees the result. Plans, patches,
// shell commands and other tools each get their own summary.
void summarize_codex_tool(SessionState& state, const std::string& name, const Json& arguments, const std::string& id,
                          OptTime time, std::string_view home) {
  if (name == "update_plan") {
    std::vector<PlanStep> steps;
    if (const Json* plan = json_member(&arguments, "plan"); plan && plan->is_array()) {
      for (const Json& item : *plan) {
        if (auto step = codex_plan_step(item)) steps.push_back(std::move(*step));
      }
    }
    push_log(state, "r", "plan: " + std::to_string(steps.size()) + " steps");
    set_steps(state, std::move(steps), time);
    // A plan update shows no action or chat entry and leaves the turn state alone. The call is
    // still kept under its name, so its output can be recognized and left out of the log.
    ToolCall call;
    call.name = "update_plan";
    call.summary = "update_plan";
    keep_tool_call(state, id, std::move(call));
    state.pending_ids.push_back(id);
    return;
  }
  if (const Json* path = json_member(&arguments, "path"); is_text(path)) add_shot(state, path->get_ref<const std::string&>());

  std::string input;
  // Custom tools pass their input as a plain string, others under "input" or "patch". The last
  // resort is the command text, which lets a patch handed to a shell command be found as well.
  if (arguments.is_string()) {
    input = arguments.get<std::string>();
  } else if (const Json* in = json_member(&arguments, "input"); is_text(in)) {
    input = in->get<std::string>();
  } else if (const Json* patch = json_member(&arguments, "patch"); is_text(patch)) {
    input = patch->get<std::string>();
  } else {
    input = codex_command_text(arguments);
  }

  ToolCall call;
  call.name = name;
  std::string log_text;
  // A patch is recognized by its text, not by the tool's name, so this test has to come before the
  // shell branch.
  if (std::size_t begin = input.find("*** Begin Patch"); begin != std::string::npos) {
    struct PatchFile {
      std::string path;
      std::uint64_t added = 0;
      std::uint64_t removed = 0;
    };
    std::vector<PatchFile> files;
    auto lines = lines_of(std::string_view(input).substr(begin));
    // The text was cut at the marker, so the first line is the "*** Begin Patch" line itself.
    lines.erase(lines.begin());
    for (std::string_view line : lines) {
      if (line.starts_with("*** Add File: ") || line.starts_with("*** Update File: ") ||
          line.starts_with("*** Delete File: ")) {
        // Cutting after the first ": " serves all three headers: "*** Update File: src/a.cpp"
        // gives "src/a.cpp". The lines that follow count toward this file until the next header.
        files.push_back(PatchFile{std::string(trim(line.substr(line.find(": ") + 2)))});
      } else if (line.starts_with("*** Move to: ")) {
        // A move renames the file whose section is open, so its counts appear under the new path.
        if (!files.empty()) files.back().path = std::string(trim(line.substr(13)));
      } else if (line.starts_with("*** ") || line.starts_with("@@")) {
        // Other markers and hunk headings are not content and do not count.
        continue;
      } else if (!files.empty() && line.starts_with("-")) {
        // Lines before the first file header belong to no file and are not counted. A section with
        // "-a", "+b" and "+c" ends with 1 removed and 2 added.
        ++files.back().removed;
      } else if (!files.empty() && line.starts_with("+")) {
        ++files.back().added;
      }
    }
    auto created = patch_paths(lines);
    std::string names;
    for (const PatchFile& f : files) {
      bool is_created = std::find(created.begin(), created.end(), f.path) != created.end();
      // The call keeps the path as the patch wrote it, for the file notes made on success; the
      // shortened path serves the change list and the summary.
      call.files.push_back(ToolFile{f.path, is_created});
      std::string shown = short_path(state.cwd, f.path, home);
      add_file_change(state, shown, f.added, f.removed);
      call.added += f.added;
      call.removed += f.removed;
      if (!names.empty()) names += ", ";
      names += shown;
    }
    log_text = "apply_patch " + first_line(names, 100);
    call.summary = "Edit " + first_line(names, 100);
    call.patch = true;
  } else if (in_list(kShellTools, name)) {
    std::string command = codex_command_text(arguments);
    // read_tool_output uses this flag: only the output of a command that may change something is
    // searched for files it produced.
    call.mutating = !is_look_only_command(command);
    if (call.mutating) note_named_paths(state, command);
    log_text = "exec " + first_line(command, 80);
    call.summary = "Run " + first_line(strip_cd(command), 80);
  } else {
    // For other tools the first non-container text argument found serves as a hint: a tool "find"
    // whose only text argument is "main" is shown as "find(main)", and without text the bare name
    // is used.
    std::string v;
    if (arguments.is_object()) {
      for (const auto& [key, value] : arguments.items()) {
        if (value.is_string()) {
          v = first_line(value.get_ref<const std::string&>(), 50);
          break;
        }
      }
    }
    call.summary = v.empty() ? name : name + "(" + v + ")";
    log_text = call.summary;
  }
  push_log(state, "t", log_text);
  add_action(state, call.summary);
  add_tool_chat(state, call.summary, "run", time, id);
  // The summary is copied to the pending text before the call is moved into the state on the next
  // line.
  state.pending = call.summary;
  keep_tool_call(state, id, std::move(call));
  state.pending_ids.push_back(id);
  state.turn = TurnState::Tool;
}

// Reads the number right after the first occurrence of pattern: "Exit code: 127" gives 127.
// Nothing is returned when no number follows, when it does not fit 64 bits, or when part of the
// run is left over, as in "1-2", where parsing stops at the dash.
std::optional<std::int64_t> exit_code_after(std::string_view text, std::string_view pattern) {
  std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + pattern.size());
  std::size_t n = 0;
  while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '-')) ++n;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + n, value);
  if (ec != std::errc() || ptr != rest.data() + n || n == 0) return std::nullopt;
  return value;
}

// Accepts three shapes of output: a JSON object, a string that holds one, and plain text with the
// exit code written in it. From these it takes the text and exit code, then finishes the call in
// the log, the chat and the pending list.
void read_tool_output(SessionState& state, const Json& item) {
  const std::string id(json_str(item, "call_id"));
  std::erase(state.pending_ids, id);
  ToolCall call;
  // If the call was never seen, a default ToolCall stands in, and the output is still logged.
  if (auto it = state.tool_calls.find(id); it != state.tool_calls.end()) call = it->second;

  std::string_view text;  // the output's text, which may be tens of kilobytes: never copied
  std::optional<std::int64_t> exit;
  const Json* output = json_member(&item, "output");
  // Declared out here because text may point into the parsed object and is used to the end of the
  // method.
  std::optional<Json> parsed;
  if (output && output->is_string()) {
    const std::string& s = output->get_ref<const std::string&>();
    if (!s.empty() && trim(s).starts_with("{")) {
      // Outputs carry whole command outputs; the transcript line parser reads them fastest, and
      // where the string's own memory leaves room for its padding, reads them where they lie.
      thread_local LineParser parser;
      auto p = parser.parse(s, AgentKind::Codex, s.capacity());
      if (p && p->is_object()) parsed = std::move(*p);
    }
  }
  const Json* object = output && output->is_object() ? output : (parsed ? &*parsed : nullptr);
  if (object) {
    const Json* code = json_member(json_member(object, "metadata"), "exit_code");
    if (code && code->is_number_integer()) exit = code->get<std::int64_t>();
    text = json_str(object, "output");
  } else {
    if (output && output->is_string()) text = output->get_ref<const std::string&>();
    // The code is read before the text is cut, since it may stand in the lines ahead of "Output:".
    // The 8 characters skipped are that word, its colon and the line feed.
    exit = exit_code_after(text, "Exit code: ");
    if (!exit) exit = exit_code_after(text, "Process exited with code ");
    if (std::size_t at = text.find("Output:\n"); at != std::string_view::npos) text = text.substr(at + 8);
  }

  std::string line;
  std::string mark;
  std::string kind;
  bool log_it = true;
  // Only a known, nonzero code counts as failure here; output without a code takes the other
  // branch. A failed call notes no files.
  if (exit && *exit != 0) {
    if (call.name == "update_plan") {
      log_it = false;
    } else {
      // A patch shows its own message, while other tools lead with the code, as in "exit 2: no
      // such file".
      line = call.patch ? first_line(text, 160) : "exit " + std::to_string(*exit) + ": " + first_line(text, 140);
      mark = "✗";
      kind = "err";
    }
  } else {
    for (const std::string& word : path_words(text, is_image_path)) add_shot(state, word);
    if (call.mutating) {
      note_named_paths(state, text);
      find_outputs(state, text, false);
    }
    // A patch can fail without an exit code, so the wording is checked too. This affects only
    // patches, because no other call has files or takes the patch line below.
    const bool failed = text.starts_with("error") || text.find("failed to apply") != std::string_view::npos;
    if (!failed) {
      for (const ToolFile& f : call.files) {
        if (f.created) note_created_file(state, f.path);
        else note_edited_file(state, f.path);
      }
    }
    if (call.name == "update_plan") {
      log_it = false;
    } else if (call.patch) {
      if (failed) {
        line = first_line(text, 160);
        mark = "✗";
        kind = "err";
      } else {
        line = "+" + std::to_string(call.added) + " −" + std::to_string(call.removed);
        mark = "✓";
        kind = "ok";
      }
    } else {
      std::size_t pos = 0;
      auto first = zuzo_trimmed_line(text, pos);
      // A successful call shows the first line of its output, or "exit 0" when there is none.
      line = first ? first_line(*first, 140) : "exit 0";
      mark = "✓";
      kind = "ok";
    }
  }
  if (log_it) {
    push_log(state, kind, "  " + mark + " " + line);
    set_chat_result(state, id, kind, line);
  }
  // Calls may overlap. While others are open the pending text is refreshed from them; after the
  // last one it is cleared and a Tool turn goes back to Working. Other turn states are left as
  // they are.
  if (!state.pending_ids.empty()) {
    refresh_pending(state);
  } else {
    state.pending.reset();
    if (state.turn == TurnState::Tool) state.turn = TurnState::Working;
  }
}

// Sorts real prompts from context sent in the user's role. Text that opens with a tag is not a
// prompt, but its <cwd> fills the folder if none is known yet. Instruction texts are dropped.
void read_user_message(SessionState& state, const std::string& text, OptTime time) {
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  if (s.starts_with("<")) {
    if (state.cwd.empty()) {
      if (auto cwd = between(s, "<cwd>", "</cwd>")) state.cwd = std::string(trim(*cwd));
    }
    return;
  }
  if (s.starts_with("# AGENTS.md")) return;
  if (text.find("<INSTRUCTIONS>") != std::string::npos) return;
  add_user_prompt(state, text, true, time);
}

void read_token_count(SessionState& state, const Json& payload, OptTime time, ParseContext& context) {
  const Json* total = json_member(json_member(json_member(&payload, "info"), "total_token_usage"), "total_tokens");
  if (total && (total->is_number_unsigned() || (total->is_number_integer() && total->get<std::int64_t>() >= 0))) {
    // The record carries the session's running total, so it replaces the old value instead of
    // being added. With a token_base of 5000, a total of 7200 gives the round 2200; a total below
    // the base gives 0.
    state.tokens = total->get<std::uint64_t>();
    if (Round* round = current_round(state)) {
      round->tokens = state.tokens >= round->token_base ? state.tokens - round->token_base : 0;
    }
  }
  // Without a timestamp the limits are dated by the session's last update, so they can still be
  // compared with those already held.
  Time now = time.value_or(state.updated);
  const Json* limits = json_member(&payload, "rate_limits");
  if (!limits || !limits->is_object()) return;
  auto primary = read_codex_limits(*limits, "primary", now);
  auto secondary = read_codex_limits(*limits, "secondary", now);
  if (!primary && !secondary) return;
  // Limits read from an older record do not replace newer ones; at equal times the later read
  // wins.
  if (!context.codex_limits || context.codex_limits->at <= now) {
    context.codex_limits = CodexLimits{primary, secondary, now};
  }
}

void read_event(SessionState& state, const Json& payload, OptTime time, ParseContext& context) {
  const std::string type(json_str(payload, "type"));
  if (type == "user_message") {
    std::string_view text = json_str(payload, "message");
    std::string_view t = trim(text);
    // Text that opens with a tag is context and not a prompt. The check uses the trimmed text,
    // while the prompt receives the text as it came.
    if (!t.starts_with("<")) add_user_prompt(state, text, true, time);
  } else if (type == "agent_message") {
    agent_message(state, json_str(payload, "message"));
  } else if (type == "task_started") {
    state.task_running = true;
    state.task_prompted = false;
    // A tool call in progress keeps its state, since its output is what moves the turn on.
    if (state.turn != TurnState::Tool) state.turn = TurnState::Working;
  } else if (type == "task_complete") {
    if (const Json* last = json_member(&payload, "last_agent_message"); is_text(last)) {
      // The closing message is added before finish_turn, so it is part of the turn when that turn
      // is finished.
      add_agent_text(state, last->get_ref<const std::string&>(), "");
    }
    state.task_running = false;
    finish_turn(state, true, time);
  } else if (type == "turn_aborted") {
    interrupt_turn(state, time);
  } else if (type == "error") {
    fail_turn(state, json_str(payload, "message"), time);
  } else if (type == "stream_error") {
    push_log(state, "err", first_line(json_str(payload, "message"), 160));
  } else if (type == "token_count") {
    read_token_count(state, payload, time, context);
  } else if (type == "context_compacted") {
    push_event(state, "info", "Context compacted", time);
    note_compacted(state, time);
  } else if (type == "entered_review_mode") {
    push_event(state, "info", "Review started", time);
  } else if (type == "exited_review_mode") {
    push_event(state, "info", "Review finished", time);
  } else if (!in_list(kQuietEvents, type)) {
    // Reached only by types that are neither handled above nor listed as quiet.
    log_unknown(context, "Codex event \"" + type + "\"", payload, state.file_name);
  }
}

}  // namespace

// Takes "command", then "cmd", then the value itself. A shell wrapper is peeled off, so ["bash",
// "-lc", "ls -la"] gives "ls -la", while ["git", "status"] is joined to "git status". Array items
// that are not text are left out, and any other kind of value gives an empty string.
std::string codex_command_text(const Json& arguments) {
  const Json* v = json_member(&arguments, "command");
  if (!v) v = json_member(&arguments, "cmd");
  if (!v) v = &arguments;
  if (v->is_string()) return v->get<std::string>();
  if (!v->is_array()) return {};
  std::vector<std::string> texts;
  for (const Json& item : *v) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  // More than two texts are required because the script is the third one, and the first must end
  // in "sh" so that another program's "-c" option is not mistaken for a script.
  if (texts.size() > 2 && (texts[1] == "-c" || texts[1] == "-lc") && texts[0].ends_with("sh")) return texts[2];
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

// Reads one window of the limits, or nothing when it has no numeric used_percent. The reset time
// may be a written time, a number of seconds, or seconds counted from now: 90 in resets_in_seconds
// gives now + 90000 milliseconds.
std::optional<LimitWindow> read_codex_limits(const Json& limits, std::string_view key, Time now) {
  const Json* w = json_member(&limits, key);
  const Json* used = json_member(w, "used_percent");
  if (!used || !used->is_number()) return std::nullopt;
  LimitWindow window;
  window.used = used->get<double>();
  const Json* resets_at = json_member(w, "resets_at");
  const Json* resets_in = json_member(w, "resets_in_seconds");
  if (is_text(resets_at)) {
    window.resets_at = parse_rfc3339(resets_at->get_ref<const std::string&>());
    // A written time that cannot be parsed falls back to the relative one, if that is present.
    if (!window.resets_at && resets_in && resets_in->is_number()) window.resets_at = now + seconds_to_ms(resets_in->get<double>());
  } else if (resets_at && resets_at->is_number()) {
    window.resets_at = seconds_to_ms(resets_at->get<double>());
  } else if (resets_in && resets_in->is_number()) {
    window.resets_at = now + seconds_to_ms(resets_in->get<double>());
  }
  if (const Json* minutes = json_member(w, "window_minutes"); minutes && minutes->is_number()) {
    window.window_minutes = minutes->get<double>();
  }
  return window;
}

// Reads one response item, whether it came as a payload or as a line of its own. Calls that will
// get an output go through summarize_codex_tool; local shell calls and web searches are recorded
// here as already done.
void parse_codex_item(SessionState& state, const Json& item, OptTime time, ParseContext& context) {
  const std::string type(json_str(item, "type"));
  if (type == "message") {
    std::string text = tool_result_text(json_member(&item, "content"));
    std::string_view role = json_str(item, "role");
    // Messages in other roles are dropped without a log entry.
    if (role == "assistant") agent_message(state, text);
    else if (role == "user") read_user_message(state, text, time);
  } else if (type == "reasoning") {
    if (const Json* summary = json_member(&item, "summary"); summary && summary->is_array()) {
      for (const Json& part : *summary) {
        const Json* text = json_member(&part, "text");
        if (!is_text(text)) continue;
        std::string t = text->get<std::string>();
        // Removes the bold marks, searching again from the place of the last cut: "**Plan** the
        // fix" becomes "Plan the fix". Only the first part with text is logged.
        for (std::size_t at = t.find("**"); at != std::string::npos; at = t.find("**", at)) t.erase(at, 2);
        push_log(state, "r", "thinking: " + first_line(t, 160));
        break;
      }
    }
    // Reasoning shows that the agent is at work, so a turn marked as ended opens again.
    if (state.turn == TurnState::Ended) state.turn = TurnState::Working;
  } else if (type == "function_call") {
    static const Json kNull;
    const Json* args = json_member(&item, "arguments");
    Json arguments = args ? *args : kNull;
    if (args && args->is_string()) {
      // Arguments usually come as JSON inside a string. If that does not parse, the string stays
      // as it is and summarize_codex_tool treats it as raw input.
      if (auto parsed = parse_json(args->get_ref<const std::string&>())) arguments = std::move(*parsed);
    }
    summarize_codex_tool(state, std::string(json_str(item, "name")), arguments, std::string(json_str(item, "call_id")),
                         time, context.home);
  } else if (type == "custom_tool_call") {
    // The input is wrapped as a JSON string so that it takes the same raw-input path, where a
    // patch is looked for.
    summarize_codex_tool(state, std::string(json_str(item, "name")), Json(std::string(json_str(item, "input"))),
                         std::string(json_str(item, "call_id")), time, context.home);
  } else if (type == "local_shell_call") {
    static const Json kNull;
    const Json* action = json_member(&item, "action");
    std::string command = codex_command_text(action ? *action : kNull);
    push_log(state, "t", "exec " + first_line(command, 80));
    std::string summary = "Run " + first_line(strip_cd(command), 80);
    add_action(state, summary);
    // No id is marked as pending for this call, so the entry starts as "ok"; with "run" nothing
    // would complete it.
    add_tool_chat(state, summary, "ok", time, "");
  } else if (type == "web_search_call") {
    std::string query(json_str(json_member(&item, "action"), "query"));
    push_log(state, "t", "web_search(" + first_line(query, 60) + ")");
    std::string summary = "Search the web for " + first_line(query, 60);
    add_action(state, summary);
    add_tool_chat(state, summary, "ok", time, "");
  } else if (type == "function_call_output" || type == "custom_tool_call_output") {
    read_tool_output(state, item);
  } else if (type == "compaction" || type == "ghost_snapshot") {
    // Bookkeeping of Codex itself.
  } else {
    log_unknown(context, "Codex response item \"" + type + "\"", item, state.file_name);
  }
}

// Reads one line in either layout: an envelope whose payload holds the data, or an item that is
// the line itself. Envelope types are handled first, then compaction and bookkeeping lines, and
// what remains is logged as unknown.
void parse_codex_line(SessionState& state, const Json& record, ParseContext& context) {
  const OptTime time = record.is_object() ? record_time(record) : std::nullopt;
  const std::string type(json_str(record, "type"));
  const Json* payload = json_member(&record, "payload");
  // The session_meta line is left out because it sets the session's times itself, from the
  // payload's own timestamp where there is one.
  if (type != "session_meta") {
    bool activity = true;
    if (type == "turn_context") activity = false;
    std::string_view ptype = json_str(payload, "type");
    // User messages and task starts lead to what comes next, so they update the session's time but
    // not the current round's; otherwise the wait between turns would count as part of the earlier
    // round.
    if ((ptype == "message" && json_str(payload, "role") == "user") || ptype == "task_started" ||
        ptype == "user_message") {
      activity = false;
    }
    if (time) {
      if (state.started == 0) state.started = *time;
      state.updated = std::max(state.updated, *time);
      if (activity) {
        if (Round* round = current_round(state)) round->updated = std::max(round->updated, *time);
      }
    }
  }
  const bool payload_type = type == "session_meta" || type == "turn_context" || type == "response_item" ||
                            type == "event_msg";
  // An envelope type without a payload is not handled here and goes on to the checks below.
  if (payload_type && payload) {
    if (type == "session_meta") {
      // The session's own record replaces the folder, whereas turn_context further down only fills
      // an empty one.
      if (const Json* cwd = json_member(payload, "cwd"); is_text(cwd)) state.cwd = cwd->get<std::string>();
      const Json* branch = json_member(json_member(payload, "git"), "branch");
      if (is_text(branch) && !branch->get_ref<const std::string&>().empty()) state.branch = branch->get<std::string>();
      OptTime t;
      if (const Json* ts = json_member(payload, "timestamp"); is_text(ts)) t = parse_rfc3339(ts->get_ref<const std::string&>());
      if (!t) t = time;
      if (t) {
        // The start is overwritten even if an earlier line has set it, while the update time can
        // only move forward.
        state.started = *t;
        state.updated = std::max(state.updated, *t);
      }
    } else if (type == "turn_context") {
      if (state.cwd.empty()) {
        if (const Json* cwd = json_member(payload, "cwd"); is_text(cwd)) state.cwd = cwd->get<std::string>();
      }
      if (const Json* model = json_member(payload, "model"); is_text(model) && !model->get_ref<const std::string&>().empty()) {
        std::string m = model->get<std::string>();
        std::string effort;
        // The first key holding text wins, and the effort is appended to the model: "m1" with
        // "high" is shown as "m1 high". An empty effort leaves the model alone.
        for (std::string_view key : {"effort", "reasoning_effort"}) {
          if (const Json* e = json_member(payload, key); is_text(e)) {
            effort = e->get<std::string>();
            break;
          }
        }
        state.model = effort.empty() ? m : m + " " + effort;
      }
    } else if (type == "response_item") {
      parse_codex_item(state, *payload, time, context);
    } else {
      read_event(state, *payload, time, context);
    }
    return;
  }
  if (type == "compacted") {
    push_event(state, "info", "Context compacted", time);
    note_compacted(state, time);
    return;
  }
  if (type == "session_state") return;
  if (record.is_object() && json_member(&record, "record_type")) return;
  // A line with an id but no type is a session header; only its time is used, as the start.
  if (type.empty() && json_member(&record, "id")) {
    if (time) state.started = *time;
    return;
  }
  if (type == "message" || type == "reasoning" || type == "function_call" || type == "custom_tool_call" ||
      type == "local_shell_call" || type == "function_call_output" || type == "custom_tool_call_output") {
    // Here the line has no envelope, so the record itself is passed as the item.
    parse_codex_item(state, record, time, context);
    return;
  }
  log_unknown(context, "Codex line type \"" + type + "\"", record, state.file_name);
}

}  // namespace hk::sessions
