// runtime.h: where work runs.
//
// The main thread runs the host's event loop, the synchronous commands and every window,
// tray and shortcut event; other threads reach it through post_main. Asynchronous command
// bodies and any blocking step (git, agents, network, big files) run on the elastic blocking
// pool: it starts a thread whenever none is idle, so a prompt that waits minutes never
// starves a quick git status, and idle threads end after a minute.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

/// Runs the independent pieces of one request and returns when every piece has finished.
/// Pieces go to the blocking pool, and the caller takes any piece no pool thread has taken
/// yet, so a busy or full pool never leaves the caller waiting on work nobody runs.
void run_all(std::vector<std::function<void()>> pieces);

/// A background service's thread: it runs its body until asked to stop, and its waits end
/// early on a wake or a stop, so stopping never waits for a sleep to run out. Every loop is
/// joined, by stop() or by stop_services() at exit; none is ever detached.
class ServiceLoop {
 public:
  using Body = std::function<void(ServiceLoop&)>;

  /// Starts a thread named `name` (cut to 15 bytes for the system) running body; fails with a
  /// sentence when the system refuses a new thread. The loop is known to stop_services().
  [[nodiscard]] static std::expected<std::shared_ptr<ServiceLoop>, std::string> start(std::string name,
                                                                                      Body body);
  ServiceLoop(const ServiceLoop&) = delete;
  ServiceLoop& operator=(const ServiceLoop&) = delete;
  ~ServiceLoop();

  const std::string& name() const { return name_; }
  /// Ends the current or next wait early (the body decides what a wake means).
  void wake();
  /// Asks the body to end, wakes it and joins the thread; safe to call twice and from any
  /// thread but the loop's own (there it only asks).
  void stop();
  /// True once stop() was asked; bodies check it between steps.
  bool stopping() const;
  /// Waits up to `timeout`; true when woken, false when the time ran out or a stop was asked.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  struct State;
  explicit ServiceLoop(std::string name);
  std::string name_;
  std::shared_ptr<State> state_;
};

/// Stops and joins every service loop still running, the newest first; returns how many.
int stop_services();

}  // namespace hk
