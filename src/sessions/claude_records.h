// claude_records.h: what each Claude Code transcript record means for the session.
//
// Claude Code writes one JSON object per line: user and assistant messages, system notices,
// queued prompts, titles and bookkeeping records. A record is read once, in order, and changes
// the state through the recording operations, the tool-call bookkeeping and the tool results.
// Sidechain records (a sub-agent's own conversation) change nothing; unknown record types are
// logged once and skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sessions/session_state.h"
#include "sessions/transcript_reader.h"

namespace hk::sessions {

/// Reads one Claude Code record into the state.
void parse_claude_line(SessionState& state, const Json& record, ParseContext& context);
/// Records one user text: an interruption, a slash command, a shell input, a notice or a prompt.
void parse_claude_user_text(SessionState& state, std::string_view text, OptTime time);
/// A queued prompt ("attachment" record).
void read_queued_prompt(SessionState& state, const Json& record, OptTime time);
/// "Opus 4.5" for claude-opus-4-5-20251101; other ids keep their text less "claude-".
std::string model_name(std::string_view model);
/// input, output and cache-creation tokens of a usage object.
std::uint64_t sum_usage(const Json* usage);
/// The record's "timestamp" when it reads as a time.
OptTime record_time(const Json& record);

}  // namespace hk::sessions
