// A branch that moves while an operation is about to move it is left as it is: every branch
// move names the tip it was planned from, so git refuses instead of dropping the new commit.
#include <gtest/gtest.h>

#include <future>

#include "gated_git.h"
#include "gitops/plan.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;

std::string tip_of(const GitRepo& repo, const std::string& branch) {
  std::string out = repo.run("git rev-parse refs/heads/" + branch);
  return out.substr(0, out.find('\n'));
}

// Adds a commit to a branch without checking it out, as another program might meanwhile.
std::string commit_elsewhere(const GitRepo& repo, const std::string& branch) {
  std::string out = repo.run("c=$(git commit-tree " + branch + "^{tree} -p " + branch +
                             " -m 'made meanwhile') && git update-ref refs/heads/" + branch + " $c && echo $c");
  return out.substr(0, out.find('\n'));
}

// main: a.txt, then m.txt; feature (from the first commit): f.txt, by another author;
// other (from the first commit, not checked out): o.txt; main also has c1..c3 for rewrites.
struct Branches {
  GitRepo repo;
  std::string feature_commit;
  Branches() {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    repo.run("git switch -q -c feature && echo f > f.txt && git add f.txt && git commit -q -m f");
    feature_commit = tip_of(repo, "feature");
    repo.run("git switch -q main && git switch -q -c other && echo o > o.txt && git add o.txt && "
             "git commit -q -m o && git switch -q main");
    for (int i = 1; i <= 3; ++i) {
      repo.write("c" + std::to_string(i) + ".txt", std::to_string(i) + "\n");
      repo.commit_all("c" + std::to_string(i));
    }
  }
};

struct Case {
  std::string name;
  std::string branch;  // the branch the operation moves, and that moves meanwhile
  std::function<std::expected<std::string, std::string>(const GitRepo&)> run;
  // How the refusal opens: a sentence of its own, or the undo's own fixed text.
  std::string refusal = "Git update-ref failed";
};

// Runs the operation with git held at its branch move, adds a commit to the branch, lets git
// go on and answers what the operation said.
std::expected<std::string, std::string> run_while_branch_moves(Branches& b, const Case& c, std::string& meanwhile) {
  GatedGit git(b.repo.home, " update-ref ");
  auto running = std::async(std::launch::async, [&] { return c.run(b.repo); });
  EXPECT_TRUE(git.wait_held());
  meanwhile = commit_elsewhere(b.repo, c.branch);
  git.open();
  return running.get();
}

std::expected<std::string, std::string> text_of(const std::expected<RunResult, std::string>& run) {
  if (!run) return std::unexpected(run.error());
  return run->text;
}

TEST(BranchMoves, ABranchThatMovedMeanwhileIsRefusedAndKeepsItsCommit) {
  const std::vector<Case> cases = {
      {"merge into another branch", "other",
       [](const GitRepo& repo) {
         Op op;
         op.kind = "merge";
         op.from = "feature";
         op.into = "other";
         return text_of(git_run(repo.path(), op));
       }},
      {"copy a commit onto another branch", "other",
       [](const GitRepo& repo) {
         Op op;
         op.kind = "pick";
         op.hash = tip_of(repo, "feature");
         op.into = "other";
         return text_of(git_run(repo.path(), op));
       }},
      {"squash on the current branch", "main",
       [](const GitRepo& repo) {
         Op op;
         op.kind = "squash";
         op.hash = tip_of(repo, "main");
         op.to = repo.run("git rev-parse main~1").substr(0, 40);
         op.message = "both";
         return text_of(git_run(repo.path(), op));
       }},
      {"undo of a branch move", "other",
       [](const GitRepo& repo) -> std::expected<std::string, std::string> {
         const std::string before = tip_of(repo, "other");
         const std::string after = tip_of(repo, "feature");
         // The branch is put where an earlier operation left it, then the undo is asked for.
         repo.run("git update-ref refs/heads/other " + after);
         return git_undo(repo.path(), Undo{"ref", "other", before, after});
       },
       "git update-ref failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Branches b;
    std::string meanwhile;
    auto said = run_while_branch_moves(b, c, meanwhile);
    ASSERT_FALSE(said.has_value()) << *said;
    EXPECT_TRUE(said.error().starts_with(c.refusal)) << said.error();
    EXPECT_EQ(tip_of(b.repo, c.branch), meanwhile);
  }
}

}  // namespace
}  // namespace hk::gitops
