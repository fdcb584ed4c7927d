// channel.h: an unbounded queue with one receiver, for waking service threads.
//
// The pinger and the usage meter each wait on one; a message ends their wait at once. Sending
// never blocks and never fails; a message nobody takes stays queued.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace hk {

template <class T>
class Channel {
 public:
  void send(T message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  /// Waits for the next message.
  T receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty(); });
    return take();
  }
  /// Waits at most this long; none when nothing came.
  std::optional<T> receive_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, wait, [&] { return !queue_.empty(); })) return std::nullopt;
    return take();
  }
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  T take() {
    T message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  std::mutex mutex_;  // guards queue_
  std::condition_variable ready_;
  std::deque<T> queue_;
};

}  // namespace hk
