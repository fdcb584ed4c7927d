// channel.h: an unbounded queue with one receiver, for waking service threads.
//
// The pinger and the usage meter each wait on one. The receiver waits through its own
// ServiceLoop, so a message ends its wait at once and so does the loop's stop at exit: the
// wait then reports the channel closed and the thread ends. Sending never blocks and never
// fails; a message nobody takes stays queued.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include "core/runtime.h"

namespace hk::meters {

template <class T>
class Channel {
 public:
  enum class Got { Message, TimedOut, Closed };
  struct Received {
    Got got = Got::TimedOut;
    std::optional<T> message;
  };

  void send(T message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
    if (receiver_) receiver_->wake();
  }
  /// Names the loop that receives; null when it ends. Lock order: this channel's mutex, then
  /// the loop's.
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
  /// Waits on the loop for the next message, at most `wait` (none: without a limit). A stop of
  /// the loop reads as a closed channel.
  Received receive(ServiceLoop& loop, std::optional<std::chrono::milliseconds> wait) {
    using Clock = std::chrono::steady_clock;
    auto deadline = wait ? Clock::now() + *wait : Clock::time_point::max();
    for (;;) {
      if (loop.stopping()) return {Got::Closed, std::nullopt};
      if (auto message = try_receive()) return {Got::Message, std::move(message)};
      auto now = Clock::now();
      if (wait && now >= deadline) return {Got::TimedOut, std::nullopt};
      auto left = wait ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now) : std::chrono::hours(1);
      loop.wait_for(left);
    }
  }
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;  // guards queue_ and receiver_
  std::deque<T> queue_;
  ServiceLoop* receiver_ = nullptr;
};

}  // namespace hk::meters
