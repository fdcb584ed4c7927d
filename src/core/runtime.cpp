#include "core/runtime.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

void keep_big_blocks_mapped() {
  // glibc raises its mapping threshold each time a mapped block is freed; after that, blocks
  // of megabytes (a get_sessions answer and its copies in the transport, the read buffer of a
  // long transcript line) are carved from the arena of whichever pool or server thread made
  // them, and each arena keeps what it once held. A fixed threshold turns that off.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock));
}

}  // namespace hk
