#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST(ServiceLoop, WakesEarlyAndStopsWithoutWaitingOutItsSleep) {
  std::atomic<int> rounds{0};
  std::atomic<int> woken{0};
  auto loop = ServiceLoop::start("test loop", [&](ServiceLoop& self) {
    while (!self.stopping()) {
      ++rounds;
      if (self.wait_for(1h)) ++woken;
    }
  });
  ASSERT_TRUE(loop.has_value());
  for (int i = 0; i < 500 && rounds.load() < 1; ++i) std::this_thread::sleep_for(2ms);
  (*loop)->wake();
  for (int i = 0; i < 500 && woken.load() < 1; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(woken.load(), 1);
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_services(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_TRUE((*loop)->stopping());
  EXPECT_EQ(rounds.load(), 2);
}

}  // namespace
}  // namespace hk
