// deadline.h: a bound on a whole test, for tests whose fault would be a wait that never ends.
//
// A broken wake or stop leaves a thread waiting for ever, and a join on it never returns, so
// the test cannot fail by itself: it would hold the suite until ctest's own limit, minutes
// later, and name nothing. A Deadline in the test fails it at its bound instead: it prints
// which wait did not end and ends the test program, since a thread stuck in a wait cannot be
// taken back. The bound is generous (a loaded machine never reaches it); only a fault does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace hk::testing {

/// How long a test with a Deadline may take unless it names its own bound.
inline constexpr std::chrono::seconds kTestBound{30};

class Deadline {
 public:
  /// Fails the running test, and ends the program, when it is still running after `bound`;
  /// `what` names the wait that would not end.
  explicit Deadline(std::string what, std::chrono::milliseconds bound = kTestBound)
      : watcher_([this, what = std::move(what), bound] {
          std::unique_lock lock(mutex_);
          if (done_cv_.wait_for(lock, bound, [this] { return done_; })) return;
          const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
          std::fprintf(stderr, "%s.%s failed: %s did not end within %lld ms\n", test ? test->test_suite_name() : "",
                       test ? test->name() : "", what.c_str(), static_cast<long long>(bound.count()));
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;  // guards done_
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watcher_;  // declared last: it starts once the fields above are made
};

}  // namespace hk::testing
