// locked.h: a value kept together with the mutex that guards it.
//
// Every process-wide store (tasks, runs, sessions, trackers, the meters' states, the
// shortcut registry) lives in a Locked<T>; the value is reached only through the Guard that
// lock() hands out, which holds the mutex until it goes out of scope. So a store cannot be
// read or changed without its lock, and every store is locked the same way. Which other locks
// may be held with a store's lock is said where each store is declared.
#pragma once

#include <mutex>
#include <utility>

namespace hk {

template <class T>
class Locked;

/// Exclusive access to a Locked value until the guard goes out of scope.
template <class T>
class Guard {
 public:
  T* operator->() const { return value_; }
  T& operator*() const { return *value_; }

 private:
  friend class Locked<T>;
  Guard(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}

  std::unique_lock<std::mutex> lock_;
  T* value_;
};

/// A value and its mutex; the value is reached only through lock().
template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  /// Waits for the mutex and answers the guard that holds it.
  [[nodiscard]] Guard<T> lock() { return Guard<T>(std::unique_lock(mutex_), value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace hk
