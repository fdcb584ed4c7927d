#include "core/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <chrono>
#include <thread>
#include <vector>
#include "support/deadline.h"
#include "support/waiting.h"

namespace hk {
namespace {

using namespace std::chrono_literals;

TEST(RunAll, RunsEveryPieceOnceAndWaitsForAll) {
  std::atomic<int> ran{0};
  std::vector<std::function<void()>> pieces;
  for (int i = 0; i < 20; ++i)
    pieces.push_back([&] {
      std::this_thread::sleep_for(2ms);
      ++ran;
    });
  run_all(std::move(pieces));
  EXPECT_EQ(ran.load(), 20);
}

TEST(RunAll, FinishesWhenCalledFromInsideThePool) {
  // A piece that itself forks must not wait on work that nobody takes.
  std::atomic<int> ran{0};
  std::atomic<bool> done{false};
  spawn_blocking([&] {
    std::vector<std::function<void()>> outer;
    for (int i = 0; i < 4; ++i)
      outer.push_back([&] { run_all({[&] { ++ran; }, [&] { ++ran; }}); });
    run_all(std::move(outer));
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done.load());
  EXPECT_EQ(ran.load(), 8);
}

using hk::testing::Deadline;
using hk::testing::eventually;

// A wake or a stop that never reaches the loop would leave these tests waiting for ever; their
// Deadline fails them instead.
TEST(ServiceLoop, WakesEarlyAndStopsWithoutWaitingOutItsSleep) {
  Deadline deadline("the loop's wake and stop");
  std::atomic<int> rounds{0};
  std::atomic<int> woken{0};
  auto loop = ServiceLoop::start("test loop", [&](ServiceLoop& self) {
    while (!self.stopping()) {
      ++rounds;
      if (self.wait_for(1h)) ++woken;
    }
  });
  ASSERT_TRUE(loop.has_value());
  ASSERT_TRUE(eventually([&] { return rounds.load() == 1; }));
  (*loop)->wake();
  ASSERT_TRUE(eventually([&] { return woken.load() == 1; })) << "the wake did not end the hour's wait";
  EXPECT_EQ(stop_services(), 1);
  EXPECT_TRUE((*loop)->stopping());
  EXPECT_TRUE((*loop)->finished());
  EXPECT_EQ(rounds.load(), 2);
}

// What the body waits on through its stop token (a network request) ends with the stop; the
// token is the body's own, and no other thread's.
TEST(ServiceLoop, ItsStopTokenReachesTheBodyAndEndsWithTheStop) {
  Deadline deadline("a wait on the loop's stop token");
  EXPECT_FALSE(this_service_stop().stop_possible());
  std::atomic<bool> waiting{false};
  std::atomic<bool> ended_by_stop{false};
  auto loop = ServiceLoop::start("token loop", [&](ServiceLoop&) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    std::stop_token token = this_service_stop();
    waiting = token.stop_possible() && !token.stop_requested();
    never.wait(lock, token, [] { return false; });
    ended_by_stop = token.stop_requested();
  });
  ASSERT_TRUE(loop.has_value());
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  EXPECT_FALSE((*loop)->stop_token().stop_requested());
  (*loop)->stop();
  EXPECT_TRUE(ended_by_stop.load());
  EXPECT_TRUE((*loop)->stop_token().stop_requested());
}

// A gate jobs wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  void wait() {
    std::unique_lock lock(mutex);
    opened_cv.wait(lock, [&] { return opened; });
  }
  void open() {
    std::lock_guard lock(mutex);
    opened = true;
    opened_cv.notify_all();
  }
};

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(drain_blocking_pool(20s), 0); }
  void TearDown() override {
    refuse_thread_starts(false);
    EXPECT_EQ(drain_blocking_pool(20s), 0);
  }
};

TEST_F(PoolTest, ManySlowJobsQueueBeyondTheCapAndAllRun) {
  Gate gate;
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  const int jobs = kQuickLaneThreads * 4;
  for (int i = 0; i < jobs; ++i)
    spawn_blocking([&] {
      ++started;
      gate.wait();
      ++finished;
    });
  ASSERT_TRUE(eventually([&] { return started.load() == kQuickLaneThreads; }));
  EXPECT_EQ(blocking_lane_threads(Lane::Quick), kQuickLaneThreads);
  EXPECT_EQ(blocking_pool_queued(), jobs - kQuickLaneThreads);
  gate.open();
  ASSERT_TRUE(eventually([&] { return finished.load() == jobs; }));
  EXPECT_LE(blocking_lane_threads(Lane::Quick), kQuickLaneThreads);
}

TEST_F(PoolTest, LongWaitsKeepToTheirLaneAndNeverStarveAQuickJob) {
  Gate gate;
  std::atomic<int> waiting{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < kLongLaneThreads + 10; ++i) {
    ASSERT_TRUE(try_spawn_blocking(
        [&] {
          ++waiting;
          gate.wait();
          ++finished;
        },
        Lane::Long));
  }
  ASSERT_TRUE(eventually([&] { return waiting.load() == kLongLaneThreads; }));
  std::atomic<bool> quick{false};
  spawn_blocking([&] { quick = true; });
  EXPECT_TRUE(eventually([&] { return quick.load(); }));
  EXPECT_EQ(blocking_lane_threads(Lane::Long), kLongLaneThreads);
  gate.open();
  EXPECT_TRUE(eventually([&] { return finished.load() == kLongLaneThreads + 10; }));
}

TEST_F(PoolTest, ARefusedThreadStartIsASentenceWhenTheLaneHasNoThread) {
  refuse_thread_starts(true);
  std::atomic<int> ran{0};
  auto refused = try_spawn_blocking([&] { ++ran; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kNoThreadText);
  // The plain form never throws and keeps its job for a later start.
  EXPECT_NO_THROW(spawn_blocking([&] { ++ran; }));
  EXPECT_EQ(ServiceLoop::start("refused", [](ServiceLoop&) {}).error().substr(0, 36),
            "Could not start the refused thread: ");
  refuse_thread_starts(false);
  spawn_blocking([&] { ++ran; });
  EXPECT_TRUE(eventually([&] { return ran.load() == 2; }));
  // The refused try was dropped: it never runs.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ran.load(), 2);
}

TEST_F(PoolTest, ARefusedThreadStartWaitsForAThreadTheLaneHas) {
  Gate gate;
  std::atomic<int> ran{0};
  spawn_blocking([&] {
    gate.wait();
    ++ran;
  });
  ASSERT_TRUE(eventually([] { return blocking_lane_threads(Lane::Quick) == 1; }));
  refuse_thread_starts(true);
  EXPECT_TRUE(try_spawn_blocking([&] { ++ran; }).has_value());
  refuse_thread_starts(false);
  gate.open();
  EXPECT_TRUE(eventually([&] { return ran.load() == 2; }));
}

TEST_F(PoolTest, JobsTakingTurnsWaitWithoutThreadsAndKeepTheirOrder) {
  Gate gate;
  std::mutex order_mutex;
  std::vector<int> order;
  const int waiters = kQuickLaneThreads * 3;
  for (int i = 0; i < waiters; ++i) {
    ASSERT_TRUE(spawn_in_turn("repo:/same", [&, i] {
      if (i == 0) gate.wait();
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    }));
  }
  // Other keys are not held up by the busy one.
  std::atomic<bool> other{false};
  ASSERT_TRUE(spawn_in_turn("repo:/other", [&] { other = true; }));
  EXPECT_TRUE(eventually([&] { return other.load(); }));
  // A quick job still finds a thread while the turn queue is long.
  std::atomic<bool> quick{false};
  spawn_blocking([&] { quick = true; });
  EXPECT_TRUE(eventually([&] { return quick.load(); }));
  EXPECT_LE(blocking_lane_threads(Lane::Quick), 3);
  EXPECT_EQ(blocking_pool_queued(), waiters - 1);
  gate.open();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(order_mutex);
    return static_cast<int>(order.size()) == waiters;
  }));
  for (int i = 0; i < waiters; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// A window lets a few jobs of its key run at once; the rest wait in its queue without a
// thread until one of the window ends, and other keys and lanes go on meanwhile.
TEST_F(PoolTest, JobsInAWindowRunAFewAtATimeAndWaitWithoutThreads) {
  Gate gate;
  std::mutex mutex;  // guards running, most and order
  int running = 0, most = 0;
  std::vector<int> order;
  const int width = 3, jobs = kNetworkLaneThreads * 2;
  for (int i = 0; i < jobs; ++i) {
    ASSERT_TRUE(spawn_in_window("account:slow", width, [&, i] {
      {
        std::lock_guard lock(mutex);
        most = std::max(most, ++running);
        order.push_back(i);
      }
      gate.wait();
      std::lock_guard lock(mutex);
      --running;
    }, Lane::Network));
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return running == width;
  }));
  EXPECT_EQ(blocking_pool_queued(), jobs - width);
  EXPECT_EQ(blocking_lane_threads(Lane::Network), width);
  std::atomic<bool> other{false};
  ASSERT_TRUE(spawn_network_call("account:other", [&] { other = true; }));
  EXPECT_TRUE(eventually([&] { return other.load(); }));
  gate.open();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return static_cast<int>(order.size()) == jobs && running == 0;
  }));
  EXPECT_EQ(most, width);
  for (int i = 0; i < width; ++i) EXPECT_LT(order[static_cast<std::size_t>(i)], width);
  std::sort(order.begin(), order.end());
  for (int i = 0; i < jobs; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_LE(blocking_lane_threads(Lane::Network), width + 1);
}

TEST(ServiceSlot, StartsAgainOnceItsLoopHasEndedButNeverTwiceAtOnce) {
  Deadline deadline("the slot's loops");
  ServiceSlot slot("test slot");
  std::atomic<int> runs{0};
  Gate gate;
  ASSERT_TRUE(slot.start([&](ServiceLoop&) {
    ++runs;
    gate.wait();
  }));
  EXPECT_TRUE(slot.start([&](ServiceLoop&) { ++runs; }));  // it runs: nothing new starts
  EXPECT_TRUE(slot.running());
  gate.open();
  ASSERT_TRUE(eventually([&] { return !slot.running(); }));
  ASSERT_TRUE(slot.start([&](ServiceLoop&) { ++runs; }));
  ASSERT_TRUE(eventually([&] { return runs.load() == 2; }));
  slot.stop();
  EXPECT_EQ(runs.load(), 2);
}

TEST(RunAll, APieceThatThrowsReachesTheCallerAfterEveryPieceFinished) {
  std::atomic<int> ran{0};
  EXPECT_THROW(run_all({[&] { ++ran; }, [] { throw std::runtime_error("piece"); },
                        [&] {
                          std::this_thread::sleep_for(20ms);
                          ++ran;
                        }}),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 2);
}

TEST_F(PoolTest, RunAllFinishesWhenNoThreadCanStart) {
  refuse_thread_starts(true);
  std::atomic<int> ran{0};
  run_all({[&] { ++ran; }, [&] { ++ran; }, [&] { ++ran; }});
  EXPECT_EQ(ran.load(), 3);
}

// A message or a stop that never reaches the receiver would leave these tests waiting for
// ever; their Deadline fails them instead.
TEST(Inbox, AMessageEndsTheWaitAndAStopClosesIt) {
  hk::testing::Deadline deadline("the inbox's wait");
  auto inbox = std::make_shared<Inbox<int>>();
  auto took = std::make_shared<std::vector<int>>();
  auto took_count = std::make_shared<std::atomic<int>>(0);
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto loop = ServiceLoop::start("inbox-test", [inbox, took, took_count, closed](ServiceLoop& self) {
    inbox->attach(&self);
    for (;;) {
      auto got = inbox->receive(self, std::nullopt);
      if (got.got == InboxWait::Closed) break;
      took->push_back(*got.message);
      ++*took_count;
    }
    inbox->attach(nullptr);
    *closed = true;
  });
  ASSERT_TRUE(loop);
  // Each message is sent while the receiver sleeps in its wait without a limit, so only the
  // wake can end that wait.
  for (int message : {3, 4}) {
    ASSERT_TRUE(hk::testing::eventually([] { return hk::testing::thread_asleep("inbox-test"); }));
    inbox->send(message);
    ASSERT_TRUE(hk::testing::eventually([&] { return took_count->load() == message - 2; }))
        << "the message did not wake the wait";
  }
  (*loop)->stop();  // joins: the wait without a limit ended on the stop
  EXPECT_TRUE(*closed);
  EXPECT_EQ(*took, (std::vector<int>{3, 4}));
}

TEST(Inbox, AWaitWithALimitTimesOut) {
  hk::testing::Deadline deadline("the inbox's limited wait");
  Inbox<int> inbox;
  std::promise<InboxWait> result;
  auto future = result.get_future();
  auto loop = ServiceLoop::start("inbox-wait", [&inbox, &result](ServiceLoop& self) {
    result.set_value(inbox.receive(self, std::chrono::milliseconds(20)).got);
  });
  ASSERT_TRUE(loop);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), InboxWait::TimedOut);
  (*loop)->stop();
}

}  // namespace
}  // namespace hk
