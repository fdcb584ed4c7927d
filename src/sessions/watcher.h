// watcher.h: the sessions watcher, the only writer of session state.
//
// One thread runs a pass, pauses 2 seconds, and runs the next. A pass asks only for the size
// and time of the transcripts it already follows and reads the new bytes of those that changed;
// every fifth pass, and the pass after request_session_rescan, also walks the transcript
// folders (~/.claude/projects/*/, ~/.codex/sessions/ down to four levels) for transcripts of
// the last seven days. Only visible sessions (a folder that exists, at least one prompt) reach
// the registry. A pass with much to read (the first one over a week of history) reads its
// transcripts on a few threads of its own, each file whole on one thread with its own log and
// Codex limits; the thread that read a visible session also writes its ready Session text, so
// the publish only swaps texts in. The results are taken in path order: sessions, deltas,
// limits and log lines are exactly those of one thread reading the files in turn. The WatcherState belongs
// to the watcher thread alone; tests run one pass at a time through scan_sessions and
// watcher_pass.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sessions/session_state.h"

namespace hk::sessions {

inline constexpr std::int64_t kLookBackSeconds = 604'800;
inline constexpr std::uint32_t kFullPassEvery = 5;
inline constexpr int kCodexDepth = 4;
inline constexpr unsigned kMaxReadThreads = 8;
/// Below this many new bytes a pass reads on the watcher thread alone.
inline constexpr std::uint64_t kPoolBytes = 8 << 20;

/// As many threads as the machine has cores, at most kMaxReadThreads.
unsigned default_read_threads();

struct WatcherState {
  std::optional<CodexLimits> codex_limits;
  std::string home;
  std::string claude_root;
  std::string codex_root;
  std::map<std::string, SessionState> tracked;  // by path, spelled without doubled slashes
  std::set<std::string> seen_unknown;
  std::set<std::string> hidden_folders;
  std::uint32_t pass_count = 0;
  unsigned read_threads = default_read_threads();  // at most this many read a pass's files
  std::uint64_t pool_bytes = kPoolBytes;             // new bytes that make a pass use them
};

struct SessionsChange {
  std::vector<std::string> upsert;  // transcript paths
  /// The ready Session text of each upsert, in the same order, written by the thread that read
  /// the transcript (none where a caller of publish_sessions leaves it to the publish).
  std::vector<std::shared_ptr<const std::string>> upsert_json;
  std::vector<std::string> remove;  // session ids
  bool limits_changed = false;
  unsigned readers = 0;  // threads that read transcripts in this pass (0: none was read)
};

struct SessionRoots {
  std::optional<std::string> claude;
  std::optional<std::string> codex;
};

constexpr auto json_record(std::type_identity<SessionRoots>) {
  return record("SessionRoots", field("claude", &SessionRoots::claude), field("codex", &SessionRoots::codex));
}

/// A watcher state for a home folder, with both roots set.
WatcherState new_watcher_state(const std::string& home);
/// One pass: what to add to, replace in or remove from the registry.
SessionsChange scan_sessions(WatcherState& state);
/// The roots that exist now.
SessionRoots session_roots(const WatcherState& state);
/// The followed state of a transcript path, or null.
const SessionState* find_session_by_path(const WatcherState& state, const std::string& path);
/// The same path for the same bytes or the same components ("a//b" is "a/b").
bool same_path(const std::string& a, const std::string& b);
bool is_visible(const SessionState& state);
/// Makes the next pass walk the folders; any thread may call it.
void request_session_rescan();

/// One pass and its publish: the first pass (full flag) always publishes, later ones only
/// when something changed. Returns whether it published.
bool watcher_pass(WatcherState& state, bool first);
/// Starts the watcher thread once for the home folder; later calls do nothing.
void start_sessions_watcher(const std::string& home);
/// Stops the watcher thread and waits for it; for tests and exit.
void stop_sessions_watcher();

}  // namespace hk::sessions
