// Two commands that change one repository at the same time: the second waits for the first.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "gitops/plan.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"
#include "support/waiting.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::GitRepo;

// A git in front of the real one that logs each run and holds every "merge --no-ff" while the
// gate file exists, so a test can keep one command inside its git step.
class GatedGit {
 public:
  explicit GatedGit(const hk::testing::TempHome& home)
      : bin_(home.root() / "gated-bin"), log_(home.root() / "runs.log"), gate_(home.root() / "gate"),
        held_(home.root() / "held") {
    fs::create_directories(bin_);
    hk::testing::write_text(gate_, "");
    hk::testing::write_text(bin_ / "git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log_.string() +
                                              "'\ncase \" $* \" in *' merge --no-ff '*) : > '" + held_.string() +
                                              "'; while [ -e '" + gate_.string() +
                                              "' ]; do sleep 0.02; done;; esac\nexec /usr/bin/git \"$@\"\n");
    fs::permissions(bin_ / "git", fs::perms::owner_all);
    set_path(bin_.string() + ":/usr/local/bin:/usr/bin:/bin");
  }
  ~GatedGit() {
    open();
    set_path("/usr/local/bin:/usr/bin:/bin");
  }
  GatedGit(const GatedGit&) = delete;
  GatedGit& operator=(const GatedGit&) = delete;

  bool wait_held() const { return hk::testing::eventually([&] { return fs::exists(held_); }); }
  std::size_t runs_with(const std::string& text) const {
    std::string log = fs::exists(log_) ? hk::testing::read_text(log_) : std::string();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  bool wait_runs(const std::string& text, std::size_t n) const {
    return hk::testing::eventually([&] { return runs_with(text) >= n; });
  }
  void open() const { fs::remove(gate_); }

 private:
  static void set_path(const std::string& path) {
    {
      auto locked = lock_shell_path_cache();
      locked.cache = ShellPathCache{true, path};
    }
    forget_git_path();
  }
  fs::path bin_, log_, gate_, held_;
};

TEST(RepositoryLock, ASecondChangeWaitsForTheFirst) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.run("git switch -q -c feature && echo f > f.txt && git add f.txt && git commit -q -m f && git switch -q main");
  repo.write("m.txt", "m\n");
  repo.commit_all("m");
  const std::string before = repo.head();
  GatedGit git(repo.home);

  Op op;
  op.kind = "merge";
  op.from = "feature";
  op.into = "main";
  auto first = std::async(std::launch::async, [&] { return git_run(repo.path(), op); });
  ASSERT_TRUE(git.wait_held());
  // An undo made for HEAD as it is during the merge: if it did not wait, it would find HEAD
  // still there and reset to it.
  const std::size_t lookups = git.runs_with("rev-parse --show-toplevel");
  auto second = std::async(std::launch::async, [&] { return git_undo(repo.path(), Undo{"keep", "main", before, before}); });
  ASSERT_TRUE(git.wait_runs("rev-parse --show-toplevel", lookups + 1));
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(git.runs_with("reset"), 0u);

  git.open();
  auto merged = first.get();
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->text, "Merged feature into main");
  // The second one read the repository only after the merge: HEAD had moved.
  EXPECT_EQ(second.get(), std::unexpected(std::string("It changed since, so nothing was undone")));
  EXPECT_EQ(git.runs_with("reset"), 0u);
}

}  // namespace
}  // namespace hk::gitops
