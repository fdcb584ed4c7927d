// tool_calls.h: the tool-call bookkeeping both transcript readers share, and Claude Code calls.
//
// Every call an agent makes becomes a one-line label in the session's log, a short action in
// its actions and chat, and its summary shows as `pending` until the result arrives. Some calls
// also set plan steps, the plan text or the turn; edits become file changes of the session and
// of the current round. Every list here is bounded (actions 6 and 8, files 200 and 60).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "sessions/session_state.h"

namespace hk::sessions {

/// The member's text when the value is an object whose member is a string; empty otherwise.
std::string_view json_str(const Json* value, std::string_view key);
inline std::string_view json_str(const Json& value, std::string_view key) { return json_str(&value, key); }
/// The member when the value is an object holding it; null otherwise.
const Json* json_member(const Json* value, std::string_view key);

/// A result's text: a string, or the "text" of each part (or each string) joined with "\n".
std::string tool_result_text(const Json* value);
/// The same without copying a result that is one string: a view of it, or of `joined`, which
/// holds the joined parts.
std::string_view tool_result_view(const Json* value, std::string& joined);
/// The file a call names ("file_path", else "notebook_path"), shown as short_path.
std::string action_path(const SessionState& state, const Json* input, std::string_view home);
void add_file_change(SessionState& state, const std::string& path, std::uint64_t added, std::uint64_t removed);
void add_action(SessionState& state, const std::string& text);
/// "todo", "active" or "done"; none for a deleted or cancelled step.
std::optional<std::string> step_status(std::string_view text);
void set_steps(SessionState& state, std::vector<PlanStep> steps, OptTime time);
std::vector<PlanStep> todo_steps(const Json* todos);
std::vector<PlanStep> task_steps(const std::vector<TaskItem>& items);
void refresh_pending(SessionState& state);
void set_chat_result(SessionState& state, std::string_view call_id, std::string state_text, std::string out);
/// The command without a leading "cd somewhere &&".
std::string strip_cd(std::string_view command);
/// True only when every command of the line only looks (or is passed over) and at least one
/// looks, so "rm -rf x && ls" is not look-only.
bool is_look_only_command(std::string_view command);
std::string url_host(std::string_view url);
std::string input_text(const Json* input, std::string_view key);
/// Keeps a call under its id, replacing an earlier one with the same id.
void keep_tool_call(SessionState& state, const std::string& id, ToolCall call);

/// Records one Claude Code "tool_use" part.
void summarize_claude_tool(SessionState& state, const Json& part, OptTime time, std::string_view home);

}  // namespace hk::sessions
