#include "core/runtime.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace hk {
namespace {

class BlockingPool {
 public:
  void spawn(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    // Each idle thread takes one queued job; start a thread for the job no idle one can take.
    if (idle_ >= static_cast<int>(queue_.size())) {
      wake_.notify_one();
      return;
    }
    ++threads_;
    std::thread([this] { worker(); }).detach();
  }

  int threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  void worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        bool woken = wake_.wait_for(lock, std::chrono::seconds(60), [this] { return !queue_.empty(); });
        --idle_;
        if (!woken) {
          --threads_;
          return;
        }
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;  // guards the queue and the counters
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
};

BlockingPool& pool() {
  static auto* p = new BlockingPool;  // never destroyed: detached workers may outlive main
  return *p;
}

std::mutex poster_mutex;  // guards poster
MainPoster poster;

}  // namespace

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

void spawn_blocking(std::function<void()> fn) { pool().spawn(std::move(fn)); }

int blocking_pool_threads() { return pool().threads(); }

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
    std::mutex mutex;  // guards done
    std::condition_variable finished;
    std::size_t done = 0;
    void run_claimed() {
      for (;;) {
        std::size_t i = next.fetch_add(1);
        if (i >= pieces.size()) return;
        pieces[i]();
        pieces[i] = nullptr;
        std::lock_guard lock(mutex);
        if (++done == pieces.size()) finished.notify_all();
      }
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->pieces = std::move(pieces);
  for (std::size_t i = 1; i < shared->pieces.size(); ++i) spawn_blocking([shared] { shared->run_claimed(); });
  shared->run_claimed();
  std::unique_lock lock(shared->mutex);
  shared->finished.wait(lock, [&] { return shared->done == shared->pieces.size(); });
}

struct ServiceLoop::State {
  std::mutex mutex;  // guards woken, stop_asked and thread
  std::condition_variable wake;
  bool woken = false;
  bool stop_asked = false;
  std::thread thread;
};

namespace {

std::mutex services_mutex;  // guards services; never held while a loop is joined
std::vector<std::weak_ptr<ServiceLoop>> services;

}  // namespace

ServiceLoop::ServiceLoop(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {}

ServiceLoop::~ServiceLoop() { stop(); }

std::expected<std::shared_ptr<ServiceLoop>, std::string> ServiceLoop::start(std::string name, Body body) {
  std::shared_ptr<ServiceLoop> loop(new ServiceLoop(std::move(name)));
  ServiceLoop* self = loop.get();
  try {
    std::lock_guard lock(loop->state_->mutex);
    loop->state_->thread = std::thread([self, body = std::move(body)] {
      std::string short_name = self->name_.substr(0, 15);
      ::pthread_setname_np(::pthread_self(), short_name.c_str());
      body(*self);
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

bool ServiceLoop::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->wake.wait_for(lock, timeout, [this] { return state_->woken || state_->stop_asked; });
  bool woken = state_->woken && !state_->stop_asked;
  state_->woken = false;
  return woken;
}

void ServiceLoop::stop() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop_asked = true;
    state_->wake.notify_all();
    if (!state_->thread.joinable() || state_->thread.get_id() == std::this_thread::get_id()) return;
    thread = std::move(state_->thread);
  }
  thread.join();
}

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

void keep_big_blocks_mapped() {
  // glibc raises its mapping threshold each time a mapped block is freed; after that, blocks
  // of megabytes (a get_sessions answer and its copies in the transport, the read buffer of a
  // long transcript line) are carved from the arena of whichever pool or server thread made
  // them, and each arena keeps what it once held. A fixed threshold turns that off.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock));
}

}  // namespace hk
