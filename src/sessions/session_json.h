// session_json.h: the JSON the interface receives for sessions, chats and limits.
//
// Every key is always present and in a fixed order; absent texts are null. File stats and
// log entries travel as small arrays ([path, added, removed], [kind, text]) to keep deltas
// small. All of it is written compact.
#pragma once

#include <optional>

#include "core/json.h"
#include "sessions/session_state.h"

namespace hk::sessions {

/// The published fields of a state as a Session object.
Json session_json(const SessionState& state);
Json round_json(const Round& round);
/// One chat item: {"k","text","at","round","state","out"}.
Json chat_item_json(const ChatItem& item);
Json limit_window_json(const std::optional<LimitWindow>& window);
/// {"primary","secondary","at"}, or null when there are no limits.
Json codex_limits_json(const std::optional<CodexLimits>& limits);

}  // namespace hk::sessions
