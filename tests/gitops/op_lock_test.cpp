// Two commands that change one repository at the same time: the second waits for the first.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "gitops/plan.h"
#include "gitops/undo.h"
#include "gated_git.h"
#include "gitops_fixtures.h"
#include "support/waiting.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::GitRepo;

TEST(RepositoryLock, ASecondChangeWaitsForTheFirst) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.run("git switch -q -c feature && echo f > f.txt && git add f.txt && git commit -q -m f && git switch -q main");
  repo.write("m.txt", "m\n");
  repo.commit_all("m");
  const std::string before = repo.head();
  GatedGit git(repo.home, " merge --no-ff ");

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
