// runtime.h: where work runs.
//
// The main thread runs the host's event loop, the synchronous commands and every window,
// tray and shortcut event; other threads reach it through post_main. Asynchronous command
// bodies and any blocking step (git, agents, network, big files) run on the blocking pool,
// which has two lanes, each with a fixed cap on its threads and a queue beyond it: the quick
// lane for calls that end in seconds, and the long lane for waits that may take minutes (agent
// prompts, scripts, previews), so those never take every thread a git status needs. Calls to
// other hosts (trackers, meters, updates) have a lane of their own too, since a slow host holds
// its thread for a whole time limit; they go in a small window per account, so one account's
// flood waits in a queue and leaves the lane to the others. Jobs that must take turns (the
// calls that hold one repository's lock) wait in a queue of their key and hold no thread while
// they wait; a window is the same queue letting a few of its jobs run at once. When the system refuses a new thread, the job waits for a
// thread the lane already has, or, when the lane has none, the caller is told in a sentence.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hk {

using MainPoster = std::function<void(std::function<void()>)>;

/// Installs how work reaches the main thread; the host does this once at start.
void set_main_poster(MainPoster poster);
/// Runs fn on the main thread; before a host is installed fn runs on a pool thread.
void post_main(std::function<void()> fn);
/// The lanes of the blocking pool.
enum class Lane {
  Quick,  // calls that end in seconds: git queries, file reads, store edits
  Long,   // waits that may take minutes: agent one-shot prompts, scripts, previews, dialogs
  Child,  // readers of children that live as long as the user keeps them: agent runs, opened programs
  Network,  // calls to other hosts, which may wait a whole time limit: trackers, meters, updates
};

/// The quick lane's cap. Its jobs mostly wait on a git child or a disk, not on a core, so the
/// cap is a few times the cores of a laptop: enough that some slow repositories never hold up
/// a quick call, few enough that a flood of calls (a page asking 300 statuses) queues instead
/// of starting hundreds of threads and git processes that only fight for the same disk.
inline constexpr int kQuickLaneThreads = 24;
/// The long lane's cap: a handful of prompts, scripts and previews at once is what a person
/// starts; more wait their turn without taking a thread from the quick lane.
inline constexpr int kLongLaneThreads = 8;
/// The child lane's cap. Each of its jobs reads one child for that child's whole life, and a
/// reader left waiting in a queue would let the child's pipe fill and stall it, so the cap is
/// far above what a person runs at once (agents in auto mode, editors they opened) and only
/// guards against a runaway.
inline constexpr int kChildLaneThreads = 128;
/// The network lane's cap. Its jobs wait on other hosts, each for up to its time limit; a few
/// accounts at their window fill it, and what comes beyond waits in the queue.
inline constexpr int kNetworkLaneThreads = 16;
/// How many calls of one account (or one kind of network call) run at once; the rest wait in
/// the account's queue without a thread, so one slow account holds at most this many.
inline constexpr int kNetworkCallsPerAccount = 4;
/// How long an idle pool thread stays before it ends.
inline constexpr std::chrono::seconds kIdleThreadLife{60};

/// The sentence for a job that could not run because the system refused every new thread.
inline constexpr std::string_view kNoThreadText =
    "The system refused to start another thread (a process or task limit), so this was not done. Close some "
    "programs or raise the limit and try again.";

/// Runs fn on a lane of the blocking pool (the quick one unless named). Never fails: when the lane is at its cap
/// the job waits in the queue; when the system refuses a thread and the lane has none, the job
/// waits until a later start succeeds (and the refusal is logged). Callers that must answer
/// someone use try_spawn_blocking.
void spawn_blocking(std::function<void()> fn, Lane lane = Lane::Quick);
/// Runs fn on a lane; fails with kNoThreadText (and fn is dropped unrun) only when the system
/// refused a new thread and the lane has no thread that could take the job later.
[[nodiscard]] std::expected<void, std::string> try_spawn_blocking(std::function<void()> fn, Lane lane = Lane::Quick);
/// Runs fn on a lane in its turn: jobs with the same key run one at a time, in the order they
/// came, and a job waiting for its turn waits in the key's queue without holding a thread. The
/// error is as try_spawn_blocking's; it can only come for the first job of an idle key.
[[nodiscard]] std::expected<void, std::string> spawn_in_turn(std::string key, std::function<void()> fn,
                                                             Lane lane = Lane::Quick);
/// spawn_in_turn with a window: up to `width` jobs of the key run at once, the others wait in
/// the key's queue, in the order they came, without holding a thread. A width of one is a turn.
[[nodiscard]] std::expected<void, std::string> spawn_in_window(std::string key, int width, std::function<void()> fn,
                                                               Lane lane = Lane::Quick);
/// Runs a call to another host on the network lane, in the window of its account (any text
/// that names who the host serves: an account id, or the kind of call); fails as
/// spawn_in_window.
[[nodiscard]] std::expected<void, std::string> spawn_network_call(std::string_view account, std::function<void()> fn);
/// Threads of the blocking pool alive now (busy or idle), both lanes; for tests and the log.
int blocking_pool_threads();
/// Threads of one lane alive now; for tests.
int blocking_lane_threads(Lane lane);
/// Jobs waiting in the lanes' queues and the turn queues now; for tests and the log.
int blocking_pool_queued();
/// Lets the pool's idle threads end now and waits up to `limit` for the busy ones to finish
/// their jobs; answers how many threads were still running at the end. Threads started later
/// work as before. Called once at quit, and by tests that count threads.
int drain_blocking_pool(std::chrono::milliseconds limit);
/// Starts a named thread running fn; the one place a raw thread is made, so that a test can
/// make every start fail (refuse_thread_starts) as a process limit would. Throws
/// std::system_error when the system (or the test seam) refuses.
[[nodiscard]] std::thread start_thread(std::string_view name, std::function<void()> fn);
/// Test seam: while set, every start_thread fails as if the system had refused the thread.
void refuse_thread_starts(bool refuse);
/// Keeps blocks of kMappedBlock bytes and more mapped on their own, so that freeing one gives
/// its memory back at once; called once at start, before any thread. Never fails.
void keep_big_blocks_mapped();
inline constexpr std::size_t kMappedBlock = 4 << 20;

/// Runs the independent pieces of one request and returns when every piece has finished.
/// Pieces go to the blocking pool, and the caller takes any piece no pool thread has taken
/// yet, so a busy or full pool never leaves the caller waiting on work nobody runs. Pieces are
/// taken in their order, so a piece may wait for an earlier one (never for a later one). When
/// pieces throw, the first exception is thrown again once all have finished.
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
  /// True once the body has returned (asked to or on its own).
  bool finished() const;
  /// Waits up to `timeout`; true when woken, false when the time ran out or a stop was asked.
  bool wait_for(std::chrono::milliseconds timeout);
  /// For a body that blocks outside wait_for (an accept, a read): what a stop does, once it has
  /// been asked, to end that wait. Runs at once when a stop was asked already.
  void on_stop(std::function<void()> hook);
  /// A token that is stopped when stop() is asked, for waits that take one (a child's run).
  std::stop_token stop_token() const;

 private:
  struct State;
  explicit ServiceLoop(std::string name);
  std::string name_;
  std::shared_ptr<State> state_;
};

/// Stops and joins every service loop still running, the newest first; returns how many.
int stop_services();
/// The stop token of the service loop whose body runs on the calling thread, so that what the
/// body waits on (a network request) ends with the service's stop; on any other thread a token
/// that is never stopped.
std::stop_token this_service_stop();

/// The body of a loop that runs `step` once every `period` until it is stopped; a wake runs
/// the step at once.
[[nodiscard]] ServiceLoop::Body every(std::chrono::milliseconds period, std::function<void()> step);

/// The holder of one service that is started and stopped by its feature (a watcher): a start
/// while it runs does nothing, and stop() joins it. Every watcher is built on it.
class ServiceSlot {
 public:
  explicit ServiceSlot(std::string name) : name_(std::move(name)) {}
  /// Starts a loop running body unless one runs; the error is ServiceLoop::start's sentence.
  std::expected<void, std::string> start(ServiceLoop::Body body);
  /// Stops and joins the loop, when one runs.
  void stop();
  /// Wakes the loop, when one runs.
  void wake();
  /// True while a loop runs and was not asked to stop.
  bool running();

 private:
  std::mutex mutex_;  // guards loop_; never held while the loop is joined
  std::string name_;
  std::shared_ptr<ServiceLoop> loop_;
};

/// What ended one wait on an inbox.
enum class InboxWait { Message, TimedOut, Closed };

/// One wait's outcome; the message is there when got is Message.
template <class T>
struct Received {
  InboxWait got = InboxWait::TimedOut;
  std::optional<T> message;
};

/// The messages of one service loop, oldest first: anyone may send, only the loop receives.
/// The loop waits through its own ServiceLoop, so a message ends its wait at once and so does
/// the loop's stop at exit: the wait then reports the inbox closed and the body ends. Sending
/// never blocks and never fails; a message nobody takes stays queued.
template <class T>
class Inbox {
 public:
  void send(T message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
    if (receiver_) receiver_->wake();
  }
  /// Names the loop that receives; null when it ends. Lock order: the inbox's mutex, then the
  /// loop's.
  void attach(ServiceLoop* receiver) {
    std::lock_guard lock(mutex_);
    receiver_ = receiver;
  }
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  /// Messages sent and not yet taken.
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  /// Waits on the loop for the next message, at most `wait` (none: without a limit). A stop of
  /// the loop reads as a closed inbox.
  Received<T> receive(ServiceLoop& loop, std::optional<std::chrono::milliseconds> wait) {
    using Clock = std::chrono::steady_clock;
    auto deadline = wait ? Clock::now() + *wait : Clock::time_point::max();
    for (;;) {
      if (loop.stopping()) return {InboxWait::Closed, std::nullopt};
      if (auto message = try_receive()) return {InboxWait::Message, std::move(message)};
      auto now = Clock::now();
      if (wait && now >= deadline) return {InboxWait::TimedOut, std::nullopt};
      auto left = wait ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now) : std::chrono::hours(1);
      loop.wait_for(left);
    }
  }

 private:
  std::mutex mutex_;  // guards queue_ and receiver_
  std::deque<T> queue_;
  ServiceLoop* receiver_ = nullptr;
};

}  // namespace hk
