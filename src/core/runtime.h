// runtime.h: where work runs.
//
// The main thread runs the host's event loop, the synchronous commands and every window,
// tray and shortcut event; other threads reach it through post_main. Asynchronous command
// bodies and any blocking step (git, agents, network, big files) run on the elastic blocking
// pool: it starts a thread whenever none is idle, so a prompt that waits minutes never
// starves a quick git status, and idle threads end after a minute.
#pragma once

#include <cstddef>
#include <functional>

namespace hk {

using MainPoster = std::function<void(std::function<void()>)>;

/// Installs how work reaches the main thread; the host does this once at start.
void set_main_poster(MainPoster poster);
/// Runs fn on the main thread; before a host is installed fn runs on a pool thread.
void post_main(std::function<void()> fn);
/// Runs fn on the blocking pool.
void spawn_blocking(std::function<void()> fn);
/// Threads of the blocking pool alive now (busy or idle); for tests and the log.
int blocking_pool_threads();
/// Keeps blocks of kMappedBlock bytes and more mapped on their own, so that freeing one gives
/// its memory back at once; called once at start, before any thread. Never fails.
void keep_big_blocks_mapped();
inline constexpr std::size_t kMappedBlock = 4 << 20;

}  // namespace hk
