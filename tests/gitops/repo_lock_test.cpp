#include "gitops/repo_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "support/temp_home.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RepoLock, OneHolderPerRepositoryWhateverTheSpelling) {
  hk::testing::TempHome home;
  fs::create_directories(home.root() / "repo");
  fs::create_directories(home.root() / "other");
  fs::create_symlink(home.root() / "repo", home.root() / "alias");

  std::promise<void> entered;
  std::atomic<bool> second_got_it{false};
  std::future<void> second;
  {
    auto held = lock_repository((home.root() / "repo").string());
    second = std::async(std::launch::async, [&] {
      entered.set_value();
      auto lock = lock_repository((home.root() / "alias").string() + "/");
      second_got_it = true;
    });
    entered.get_future().wait();
    // Another repository is never held up.
    auto other = std::async(std::launch::async, [&] { auto lock = lock_repository((home.root() / "other").string()); });
    EXPECT_EQ(other.wait_for(60s), std::future_status::ready);
    // The same repository under another name waits for the first holder (give it ample
    // time to get it wrongly).
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    EXPECT_FALSE(second_got_it);
    EXPECT_EQ(repo_locks_in_use(), 1u);
  }
  EXPECT_EQ(second.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(second_got_it);
  EXPECT_EQ(repo_locks_in_use(), 0u);
}

}  // namespace
}  // namespace hk::gitops
