// session_chat.h: the chat of one session, built on demand from its transcript.
//
// The watcher's states keep no chat. session_chat reads the transcript with a state of its
// own whose chat buffer is on, and keeps the last four such states (least recently used
// dropped) so that asking again reads only the bytes added since, or nothing when the file's
// size and time did not change. The cache lock is held through the read; the registry's lock
// only while the path is looked up, never together with the cache's.
#pragma once

#include <string>

#include "core/commands.h"

namespace hk::sessions {

inline constexpr std::size_t kChatCacheSize = 4;

/// The ChatView {"items","cut","partial"} of a session in the registry; fails with "This
/// session is not on the canvas anymore" or "Could not read the transcript: {}".
[[nodiscard]] CommandResult session_chat(const std::string& path);
/// How many transcript reads the chat has made; for tests.
std::uint64_t chat_reads();
/// Empties the chat cache; for tests.
void reset_chat_cache();

}  // namespace hk::sessions
