// codex_records.h: what each Codex rollout record means for the session.
//
// Codex writes one rollout per session: records with a time, a type and a payload (session
// meta, turn context, response items, events, compaction), or in its older format response
// items at the top level. Token counts also carry the account's rate-limit windows, which go
// to the caller's CodexLimits; the newest reading wins whatever order transcripts are read in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sessions/session_state.h"
#include "sessions/transcript_reader.h"

namespace hk::sessions {

/// Reads one Codex rollout record into the state.
void parse_codex_line(SessionState& state, const Json& record, ParseContext& context);
/// One response item, from a "response_item" record or the older format's top level.
void parse_codex_item(SessionState& state, const Json& item, OptTime time, ParseContext& context);
/// The command line of a shell call (the script alone for "sh -lc <script>").
std::string codex_command_text(const Json& arguments);
/// One rate-limit window of a token count, or none without a numeric "used_percent".
std::optional<LimitWindow> read_codex_limits(const Json& limits, std::string_view key, Time now);

}  // namespace hk::sessions
