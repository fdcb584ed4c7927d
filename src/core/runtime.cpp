#include "core/runtime.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"

namespace hk {
namespace {

std::atomic<bool> g_refuse_threads{false};

// One lane of the pool: its threads, its cap and its queue.
struct LaneState {
  int cap = 0;
  int threads = 0;
  int idle = 0;
  std::deque<std::function<void()>> queue;
  std::condition_variable wake;
};

class BlockingPool {
 public:
  BlockingPool() {
    lanes_[0].cap = kQuickLaneThreads;
    lanes_[1].cap = kLongLaneThreads;
    lanes_[2].cap = kChildLaneThreads;
    lanes_[3].cap = kNetworkLaneThreads;
  }

  /// Queues fn; false only when no thread of the lane could ever take it, in which case fn
  /// stays queued when `keep` (for a later start) and is dropped otherwise.
  bool spawn(std::function<void()> fn, Lane which, bool keep) {
    std::vector<std::thread> finished;
    bool result = true;
    {
      std::lock_guard lock(mutex_);
      finished.swap(retired_);
      LaneState& lane = lanes_[index(which)];
      lane.queue.push_back(std::move(fn));
      // Each idle thread takes one queued job; start a thread for the job no idle one can
      // take, unless the lane is at its cap (then the job waits for a busy thread to end).
      if (lane.idle >= static_cast<int>(lane.queue.size())) {
        lane.wake.notify_one();
      } else if (lane.threads < lane.cap) {
        try {
          std::thread thread = start_thread(thread_name(which), [this, which] { worker(which); });
          ++lane.threads;
          live_.emplace(thread.get_id(), std::move(thread));
        } catch (const std::system_error& e) {
          if (lane.threads == 0) {
            // Nobody could ever take the job: give it back so the caller can say so.
            if (!keep) lane.queue.pop_back();
            result = false;
          }
          refused_ = e.what();
        }
      }
    }
    for (auto& thread : finished) thread.join();
    return result;
  }

  /// The reason of the last refused start since it was last asked, if any.
  std::string take_refusal() {
    std::lock_guard lock(mutex_);
    return std::exchange(refused_, std::string());
  }

  int threads(std::optional<Lane> which = std::nullopt) {
    std::lock_guard lock(mutex_);
    if (which) return lanes_[index(*which)].threads;
    return all_threads();
  }

  int queued() {
    std::lock_guard lock(mutex_);
    std::size_t queued = 0;
    for (const auto& lane : lanes_) queued += lane.queue.size();
    return static_cast<int>(queued);
  }

  int drain(std::chrono::milliseconds limit) {
    std::vector<std::thread> finished;
    int left = 0;
    {
      std::unique_lock lock(mutex_);
      ++draining_;
      for (auto& lane : lanes_) lane.wake.notify_all();
      gone_.wait_for(lock, limit, [this] { return all_threads() == 0; });
      --draining_;
      finished.swap(retired_);
      left = all_threads();
    }
    for (auto& thread : finished) thread.join();
    return left;
  }

 private:
  static std::size_t index(Lane lane) { return static_cast<std::size_t>(lane); }
  static const char* thread_name(Lane lane) {
    switch (lane) {
      case Lane::Quick: return "hk-pool";
      case Lane::Long: return "hk-long";
      case Lane::Child: return "hk-child";
      case Lane::Network: return "hk-net";
    }
    return "hk-pool";
  }
  // Needs mutex_.
  int all_threads() const {
    int threads = 0;
    for (const auto& lane : lanes_) threads += lane.threads;
    return threads;
  }

  void worker(Lane which) {
    std::unique_lock lock(mutex_);
    LaneState& lane = lanes_[index(which)];
    for (;;) {
      if (lane.queue.empty()) {
        ++lane.idle;
        bool woken = lane.wake.wait_for(lock, kIdleThreadLife, [&] { return !lane.queue.empty() || draining_ > 0; });
        --lane.idle;
        if (!woken || lane.queue.empty()) break;
      }
      auto job = std::move(lane.queue.front());
      lane.queue.pop_front();
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        // A job that throws has a bug; the pool keeps its thread and says so.
        log_line(fmt::format("a pool job failed unexpectedly: {}", e.what()));
      } catch (...) {
        log_line("a pool job failed unexpectedly");
      }
      job = nullptr;
      lock.lock();
    }
    // The thread cannot join itself: it leaves its handle to be joined by the next start or
    // drain, which costs nothing since the thread is then ending or gone.
    --lane.threads;
    auto self = live_.find(std::this_thread::get_id());
    if (self != live_.end()) {
      retired_.push_back(std::move(self->second));
      live_.erase(self);
    }
    gone_.notify_all();
  }

  std::mutex mutex_;  // guards everything below
  LaneState lanes_[4];
  std::condition_variable gone_;
  std::unordered_map<std::thread::id, std::thread> live_;
  std::vector<std::thread> retired_;
  std::string refused_;
  int draining_ = 0;
};

BlockingPool& pool() {
  // Never destroyed: a job still running when the process exits must find its pool.
  static auto* p = new BlockingPool;
  return *p;
}

// Queues of jobs that take turns by key, a few at a time.
struct Window {
  int running = 0;  // jobs of the key on a thread now (each runs the queue after it)
  std::deque<std::function<void()>> waiting;
};

struct Turns {
  std::mutex mutex;  // guards windows
  // A key is present while one of its jobs runs or waits.
  std::unordered_map<std::string, Window> windows;
};

Turns& turns() {
  static auto* t = new Turns;  // never destroyed, as the pool
  return *t;
}

// Runs job, then jobs queued under the same key, on this one thread, until the key's queue is
// empty; other threads of the key's window take from the same queue.
void run_turns(const std::string& key, std::function<void()> job) {
  for (;;) {
    job();
    job = nullptr;
    Turns& t = turns();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(key);
    if (it == t.windows.end()) return;
    if (it->second.waiting.empty()) {
      if (--it->second.running == 0) t.windows.erase(it);
      return;
    }
    job = std::move(it->second.waiting.front());
    it->second.waiting.pop_front();
  }
}

void log_refusal() {
  std::string refused = pool().take_refusal();
  if (!refused.empty()) log_line(fmt::format("the system refused a new pool thread: {}", refused));
}

std::mutex poster_mutex;  // guards poster
MainPoster poster;

}  // namespace

std::thread start_thread(std::string_view name, std::function<void()> fn) {
  if (g_refuse_threads.load()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread start refused");
  std::string short_name(name.substr(0, 15));
  std::thread thread([short_name, fn = std::move(fn)] {
    ::pthread_setname_np(::pthread_self(), short_name.c_str());
    fn();
  });
  // Named from this side too, so the name is there once the start returns and not only once
  // the new thread is first scheduled. A thread that already ended leaves nothing to name.
  (void)::pthread_setname_np(thread.native_handle(), short_name.c_str());
  return thread;
}

void refuse_thread_starts(bool refuse) { g_refuse_threads.store(refuse); }

void set_main_poster(MainPoster p) {
  std::lock_guard lock(poster_mutex);
  poster = std::move(p);
}

void post_main(std::function<void()> fn) {
  MainPoster p;
  {
    std::lock_guard lock(poster_mutex);
    p = poster;
  }
  if (p) {
    p(std::move(fn));
    return;
  }
  spawn_blocking(std::move(fn));
}

void spawn_blocking(std::function<void()> fn, Lane lane) {
  if (!pool().spawn(std::move(fn), lane, true))
    log_line("no pool thread could be started; a job waits for a later start");
  log_refusal();
}

std::expected<void, std::string> try_spawn_blocking(std::function<void()> fn, Lane lane) {
  bool started = pool().spawn(std::move(fn), lane, false);
  log_refusal();
  if (!started) return std::unexpected(std::string(kNoThreadText));
  return {};
}

std::expected<void, std::string> spawn_in_turn(std::string key, std::function<void()> fn, Lane lane) {
  return spawn_in_window(std::move(key), 1, std::move(fn), lane);
}

std::expected<void, std::string> spawn_in_window(std::string key, int width, std::function<void()> fn, Lane lane) {
  Turns& t = turns();
  {
    std::lock_guard lock(t.mutex);
    Window& window = t.windows[key];
    if (window.running >= std::max(width, 1)) {
      // The window is full; this job follows on the thread of whichever of them ends first.
      window.waiting.push_back(std::move(fn));
      return {};
    }
    ++window.running;
  }
  auto started = try_spawn_blocking([key, fn = std::move(fn)]() mutable { run_turns(key, std::move(fn)); }, lane);
  if (!started) {
    // When no job of the key is left running, those queued behind meanwhile would wait for
    // nobody: give them a thread of their own when one can be had.
    std::deque<std::function<void()>> behind;
    {
      std::lock_guard lock(t.mutex);
      auto it = t.windows.find(key);
      if (it != t.windows.end() && --it->second.running == 0) {
        behind.swap(it->second.waiting);
        t.windows.erase(it);
      }
    }
    for (auto& job : behind) spawn_blocking(std::move(job), lane);
  }
  return started;
}

std::expected<void, std::string> spawn_network_call(std::string_view account, std::function<void()> fn) {
  return spawn_in_window(fmt::format("network:{}", account), kNetworkCallsPerAccount, std::move(fn), Lane::Network);
}

int blocking_pool_threads() { return pool().threads(); }

int blocking_lane_threads(Lane lane) { return pool().threads(lane); }

int blocking_pool_queued() {
  int queued = pool().queued();
  Turns& t = turns();
  std::lock_guard lock(t.mutex);
  for (const auto& [key, window] : t.windows) queued += static_cast<int>(window.waiting.size());
  return queued;
}

int drain_blocking_pool(std::chrono::milliseconds limit) { return pool().drain(limit); }

void run_all(std::vector<std::function<void()>> pieces) {
  if (pieces.empty()) return;
  if (pieces.size() == 1) {
    pieces.front()();
    return;
  }
  // Every piece is claimed once, by a pool job or by the caller; the caller then waits only
  // for pieces that are already running somewhere.
  struct Shared {
    std::vector<std::function<void()>> pieces;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards done and failure
    std::condition_variable finished;
    std::size_t done = 0;
    std::exception_ptr failure;  // the first piece's exception, thrown again to the caller
    void run_claimed() {
      for (;;) {
        std::size_t i = next.fetch_add(1);
        if (i >= pieces.size()) return;
        std::exception_ptr thrown;
        try {
          pieces[i]();
        } catch (...) {
          thrown = std::current_exception();
        }
        pieces[i] = nullptr;
        std::lock_guard lock(mutex);
        if (thrown && !failure) failure = thrown;
        if (++done == pieces.size()) finished.notify_all();
      }
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->pieces = std::move(pieces);
  // A helper the pool cannot take (no thread could start) is no loss: the caller claims its piece.
  for (std::size_t i = 1; i < shared->pieces.size(); ++i) (void)try_spawn_blocking([shared] { shared->run_claimed(); });
  shared->run_claimed();
  std::unique_lock lock(shared->mutex);
  shared->finished.wait(lock, [&] { return shared->done == shared->pieces.size(); });
  if (shared->failure) std::rethrow_exception(shared->failure);
}

struct ServiceLoop::State {
  std::mutex mutex;  // guards woken, stop_asked and thread
  std::condition_variable wake;
  bool woken = false;
  bool stop_asked = false;
  bool finished = false;
  std::function<void()> stop_hook;
  std::thread thread;
  std::stop_source stop_source;  // stopped with stop_asked, outside the lock
};

namespace {

std::mutex services_mutex;  // guards services; never held while a loop is joined
std::vector<std::weak_ptr<ServiceLoop>> services;
// The stop token of the loop whose body runs on this thread.
thread_local std::stop_token t_service_stop;

}  // namespace

ServiceLoop::ServiceLoop(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {}

ServiceLoop::~ServiceLoop() { stop(); }

std::expected<std::shared_ptr<ServiceLoop>, std::string> ServiceLoop::start(std::string name, Body body) {
  std::shared_ptr<ServiceLoop> loop(new ServiceLoop(std::move(name)));
  ServiceLoop* self = loop.get();
  try {
    std::lock_guard lock(loop->state_->mutex);
    loop->state_->thread = start_thread(loop->name_, [self, body = std::move(body)] {
      t_service_stop = self->state_->stop_source.get_token();
      body(*self);
      std::lock_guard done(self->state_->mutex);
      self->state_->finished = true;
    });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("Could not start the {} thread: {}.", loop->name_, e.what()));
  }
  std::lock_guard lock(services_mutex);
  std::erase_if(services, [](const auto& w) { return w.expired(); });
  services.push_back(loop);
  return loop;
}

void ServiceLoop::wake() {
  std::lock_guard lock(state_->mutex);
  state_->woken = true;
  state_->wake.notify_all();
}

bool ServiceLoop::stopping() const {
  std::lock_guard lock(state_->mutex);
  return state_->stop_asked;
}

bool ServiceLoop::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

bool ServiceLoop::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->wake.wait_for(lock, timeout, [this] { return state_->woken || state_->stop_asked; });
  bool woken = state_->woken && !state_->stop_asked;
  state_->woken = false;
  return woken;
}

void ServiceLoop::on_stop(std::function<void()> hook) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->stop_asked) {
      state_->stop_hook = std::move(hook);
      return;
    }
  }
  hook();
}

void ServiceLoop::stop() {
  std::thread thread;
  std::function<void()> hook;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop_asked = true;
    state_->wake.notify_all();
    hook = std::move(state_->stop_hook);
    state_->stop_hook = nullptr;
    if (state_->thread.joinable() && state_->thread.get_id() != std::this_thread::get_id())
      thread = std::move(state_->thread);
  }
  // Requests made for the body (network calls) end with it instead of running out their limit.
  state_->stop_source.request_stop();
  if (hook) hook();
  if (thread.joinable()) thread.join();
}

std::stop_token ServiceLoop::stop_token() const { return state_->stop_source.get_token(); }

std::stop_token this_service_stop() { return t_service_stop; }

int stop_services() {
  std::vector<std::shared_ptr<ServiceLoop>> running;
  {
    std::lock_guard lock(services_mutex);
    for (auto it = services.rbegin(); it != services.rend(); ++it)
      if (auto loop = it->lock()) running.push_back(std::move(loop));
    services.clear();
  }
  for (auto& loop : running) loop->stop();
  return static_cast<int>(running.size());
}

ServiceLoop::Body every(std::chrono::milliseconds period, std::function<void()> step) {
  return [period, step = std::move(step)](ServiceLoop& self) {
    for (;;) {
      (void)self.wait_for(period);
      if (self.stopping()) return;
      step();
    }
  };
}

std::expected<void, std::string> ServiceSlot::start(ServiceLoop::Body body) {
  std::shared_ptr<ServiceLoop> before;
  {
    std::lock_guard lock(mutex_);
    if (loop_ && !loop_->stopping() && !loop_->finished()) return {};
    before = std::move(loop_);
  }
  // A loop that ended or was asked to is joined before its successor starts.
  if (before) before->stop();
  auto started = ServiceLoop::start(name_, std::move(body));
  if (!started) return std::unexpected(started.error());
  std::lock_guard lock(mutex_);
  if (loop_) return {};  // another start won the race; this loop stops as it goes
  loop_ = std::move(*started);
  return {};
}

void ServiceSlot::stop() {
  std::shared_ptr<ServiceLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = std::move(loop_);
  }
  if (loop) loop->stop();
}

void ServiceSlot::wake() {
  std::lock_guard lock(mutex_);
  if (loop_) loop_->wake();
}

bool ServiceSlot::running() {
  std::lock_guard lock(mutex_);
  return loop_ && !loop_->stopping() && !loop_->finished();
}

void keep_big_blocks_mapped() {
  // glibc raises its mapping threshold each time a mapped block is freed; after that, blocks
  // of megabytes (a get_sessions answer and its copies in the transport, the read buffer of a
  // long transcript line) are carved from the arena of whichever pool or server thread made
  // them, and each arena keeps what it once held. A fixed threshold turns that off.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock));
}

}  // namespace hk
