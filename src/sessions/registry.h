// registry.h: the sessions the interface may see, and the deltas that keep it current.
//
// One SessionsRegistry per process, behind its own lock, holds every visible session as the
// compact text of its Session object, written once by the thread that read the transcript (it
// changes only when the session does), with a version that every publish bumps, a ready flag
// (the first full pass is done), the Codex limits and the roots. get_sessions joins those
// ready texts, so an answer costs a copy of its bytes, however many sessions there are. Only
// the watcher changes it, through publish_sessions, which also emits "sessions://changed" to
// the main window, joined from the same texts. The registry's lock is held only to swap
// entries in or to take references to them: never while a text is written, joined or emitted,
// and no other lock is taken while it is held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/locked.h"
#include "sessions/watcher.h"

namespace hk::sessions {

inline constexpr int kSessionDays = 7;

/// One published session: what lookups by path or folder need, and its ready Session text.
struct PublishedSession {
  std::string path;
  std::string cwd;
  AgentKind agent = AgentKind::Claude;
  Time updated = 0;
  // What change ownership reads of a session without parsing its text.
  std::string title;
  std::vector<Time> round_starts;  // start of every kept round, oldest first
  std::uint32_t rounds_cut = 0;
  /// Shared so that an answer being joined keeps the text it took, never a copy of it.
  std::shared_ptr<const std::string> json;
};

struct SessionsRegistry {
  std::optional<CodexLimits> codex_limits;
  SessionRoots roots;
  std::map<std::string, PublishedSession> sessions;  // by session id
  std::uint64_t version = 0;
  bool ready = false;
};

/// Exclusive access to the SessionsRegistry until it goes out of scope.
using RegistryGuard = Guard<SessionsRegistry>;

[[nodiscard]] RegistryGuard sessions_registry();
/// Applies one pass's change and emits the delta to "main"; never fails.
void publish_sessions(const WatcherState& state, const SessionsChange& change, bool full);
/// The SessionsView: {"version","ready","days","sessions" (newest first),"codex","roots"},
/// as one raw value (raw_json) joined from the sessions' ready texts.
Json get_sessions();
Json roots_json(const SessionRoots& roots);
/// Empties the registry and the allowed images; for tests.
void reset_sessions_registry();

}  // namespace hk::sessions
