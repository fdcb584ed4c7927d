// tool_results.h: Claude Code's answers to tool calls.
//
// A "tool_result" part closes its pending call, records edits, screenshots and outputs, learns
// the real id of a task the agent created, follows background work until a notification says it
// finished, notes rejected calls and unanswered questions or plans, writes the result line to
// the log and into the call's chat item, and sets the turn that follows. Nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sessions/session_state.h"

namespace hk::sessions {

/// Handles one "tool_result" part; result is the record's "toolUseResult" (or null).
void record_tool_result(SessionState& state, const Json& part, const Json* result, OptTime time,
                        std::string_view home);
/// Removes the waiting items that the text reports finished.
void settle_background_work(SessionState& state, std::string_view text);
/// The first line of a result as the log shows it ("(no output)" for a silent Bash call).
std::string result_line(std::string_view name, const Json* result, std::string_view text);
/// A task id as text: a string without leading "#", a number in decimal; none when absent.
std::optional<std::string> task_id_text(const Json* value);

}  // namespace hk::sessions
