// codex_records.h: what each Codex rollout record means for the session.
//
// Codex writes one rollout per session: records with a time, a type and a payload (session
// meta, turn context, response items, events, compaction), or in its older format response
// items at the top level. Token counts also carry the account's rate-limit windows, which go
// to the caller's CodexLimits; the newest reading wins whatever order transcripts are read in.
#pragma once

#include "core/json.h"
#include "sessions/session_state.h"
#include "sessions/transcript_reader.h"

namespace hk::sessions {

/// Reads one Codex rollout record into the state.
void parse_codex_line(SessionState& state, const Json& record, ParseContext& context);

}  // namespace hk::sessions
