/*
 * Answers a request for one session's chat by feeding its transcript to a reader state kept
 * between requests. The path is first matched against the registry, which also yields the agent
 * kind a new state needs. The state is then taken out of the cache, brought up to date if the
 * file's size or time differs, lent to the JSON writer and put back as most recently used. The
 * cache mutex hides the gap from other threads.
 */
#include "sessions/session_chat.h"

#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "core/files.h"
#include "core/paths.h"
#include "sessions/registry.h"
#include "sessions/session_json.h"
#include "sessions/transcript_reader.h"

namespace hk::sessions {

namespace {

struct ChatCache {
  std::mutex mutex;  // guards entries and seen; never held with the registry's lock
  std::deque<std::pair<std::string, SessionState>> entries;  // most recently used last
  std::set<std::string> seen;
};

ChatCache& chat_cache() {
  // Never deleted, so it stays valid while static objects are being destroyed at exit.
  static ChatCache* c = new ChatCache();
  return *c;
}

std::atomic<std::uint64_t> g_reads{0};

}  // namespace

std::uint64_t chat_reads() { return g_reads.load(); }

void reset_chat_cache() {
  std::lock_guard lock(chat_cache().mutex);
  chat_cache().entries.clear();
}

CommandResult session_chat(const std::string& path) {
  auto home = home_dir();
  if (!home) return std::unexpected("Your home folder could not be found.");
  std::optional<AgentKind> agent;
  {
    RegistryGuard registry = sessions_registry();
    for (const auto& [id, session] : registry->sessions) {
      if (session.path == path) {
        agent = session.agent;
        break;
      }
    }
  }
  if (!agent) return std::unexpected("This session is not on the canvas anymore");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected("Could not read the transcript: " + errno_text(errno));
  // Size and time are taken before the read, so bytes appended meanwhile make the next request see
  // a difference and read again.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const FileTime time{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};

  ChatCache& cache = chat_cache();
  std::lock_guard lock(cache.mutex);
  SessionState state;
  auto found = std::find_if(cache.entries.begin(), cache.entries.end(),
                            [&](const auto& entry) { return same_path(entry.first, path); });
  // The state is moved out and its entry erased. A failed read returns before putting it back, so
  // the next request for this path begins with a new state.
  if (found != cache.entries.end()) {
    state = std::move(found->second);
    cache.entries.erase(found);
  } else {
    state = new_session_state(*agent, path);
    state.chat.emplace();
  }
  if (!(state.file_size == size && state.file_time == time)) {
    std::optional<CodexLimits> scratch;
    ParseContext context{home->string(), cache.seen, scratch};
    ++g_reads;
    auto read = read_transcript(state, path, size, context);
    if (!read) return std::unexpected("Could not read the transcript: " + read.error());
    state.file_size = size;
    state.file_time = time;
  }
  // The items are lent to the view while it is written, then go back to the cached state.
  ChatView chat{std::move(*state.chat), state.chat_cut, state.partial};
  Json view = write_record(chat);
  *state.chat = std::move(chat.items);
  cache.entries.emplace_back(path, std::move(state));
  while (cache.entries.size() > kChatCacheSize) cache.entries.pop_front();
  return view;
}

}  // namespace hk::sessions
