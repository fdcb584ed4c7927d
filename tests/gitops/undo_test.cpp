/*
 * Takes Undo tokens, either returned by a real merge through git_run or built by hand, and hands
 * them to git_undo. A token must be honoured while the repository is still as the operation left
 * it, and otherwise refused with an exact message. In the merge tests a snapshot taken just before
 * a refused call and compared after it shows that the refusal changed nothing. Merged is the
 * shared starting point: it builds the history, runs the merge and keeps the token.
 */
#include "gitops/undo.h"

#include <gtest/gtest.h>

#include <functional>

#include "gitops/plan.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::snapshot;

// Kept as a std::string so that std::unexpected(kChanged) carries a std::string, the error type
// the other expectations spell out.
const std::string kChanged = "It changed since, so nothing was undone";

Op merge_op(const std::string& from, const std::string& into) {
  Op op;
  op.kind = "merge";
  op.from = from;
  op.into = into;
  return op;
}

// main and feature parted after "first"; the run merged feature into main ("keep") or main
// into feature ("ref").
struct Merged {
  GitRepo repo;
  Undo token;
  // Both branches get a commit of their own, so the merge cannot be a fast-forward. main stays
  // checked out, which is why merging into it touches the work tree while merging into feature
  // moves a branch that is not checked out.
  explicit Merged(const std::string& into) {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    repo.run("git switch -q -c feature");
    repo.write("f.txt", "f\n");
    repo.commit_all("f");
    repo.run("git switch -q main");
    repo.write("m.txt", "m\n");
    repo.commit_all("m");
    auto run = git_run(repo.path(), into == "main" ? merge_op("feature", "main") : merge_op("main", "feature"));
    // A constructor can't use ASSERT, since that returns from the function. On failure the token
    // therefore stays at its default and the test goes on with a recorded failure.
    EXPECT_TRUE(run.has_value() && run->undo) << (run ? "no token" : run.error());
    if (run && run->undo) token = *run->undo;
  }
};

TEST(GitUndo, KeepTokenKeepsStagedAndUncommittedChanges) {
  Merged m("main");
  EXPECT_EQ(m.token.kind, "keep");
  EXPECT_EQ(m.token.branch, "main");
  m.repo.write("staged.txt", "s\n");
  // This leaves one staged file, one unstaged edit and one untracked file, none of them a path the
  // merge brought in. After the undo f.txt must be gone, while the three keep their exact states
  // in the porcelain output.
  m.repo.run("git add staged.txt && echo edit >> a.txt && echo u > untracked.txt");
  EXPECT_EQ(git_undo(m.repo.path(), m.token), std::string(kUndone));
  EXPECT_EQ(m.repo.head(), m.token.before);
  EXPECT_FALSE(std::filesystem::exists(m.repo.dir / "f.txt"));
  EXPECT_EQ(m.repo.run("git status --porcelain"), " M a.txt\nA  staged.txt\n?? untracked.txt\n");
  EXPECT_EQ(hk::testing::read_text(m.repo.dir / "a.txt"), "one\nedit\n");
  // A token works once: the undo itself moved the branch away from it.
  auto after = snapshot(m.repo.dir);
  EXPECT_EQ(git_undo(m.repo.path(), m.token), std::unexpected(kChanged));
  EXPECT_EQ(snapshot(m.repo.dir), after);
}

// Each row changes the repository, the token or both after the merge, and names the error it must
// lead to. The into field picks the kind of token: "main" for the checked-out branch, "feature"
// for the other one.
TEST(GitUndo, EveryChangeSinceMakesItRefuseAndChangeNothing) {
  struct Row {
    std::string name;
    std::string into;
    std::function<void(const GitRepo&, Undo&)> change;
    std::string error;
  };
  std::vector<Row> rows = {
      {"another commit on the branch", "main",
       [](const GitRepo& r, Undo&) { r.run("echo x > x.txt && git add x.txt && git commit -q -m x"); }, kChanged},
      {"switched to a branch at the same commit", "main",
       [](const GitRepo& r, Undo&) { r.run("git switch -q -c twin"); }, kChanged},
      {"a short after still matches but HEAD moved", "main",
       [](const GitRepo& r, Undo& u) {
         // The shortened hash still names the merge commit, but the empty commit moves HEAD past
         // it, so the comparison has to fail on the commit and not on the length.
         u.after = u.after.substr(0, 8);
         r.run("git commit -q --allow-empty -m more");
       },
       kChanged},
      {"HEAD named instead of a hash", "main", [](const GitRepo& r, Undo& u) { u.after = "HEAD"; (void)r; }, kChanged},
      {"before is no hash", "main", [](const GitRepo&, Undo& u) { u.before = "main"; }, "main is not a commit hash"},
      {"before names no commit", "main", [](const GitRepo&, Undo& u) { u.before = "abcdef12"; },
       "Commit abcdef12 no longer exists"},
      {"ref: another commit landed on the target", "feature",
       [](const GitRepo& r, Undo&) { r.run("git switch -q feature && git commit -q --allow-empty -m x && git switch -q main"); },
       kChanged},
      {"ref: the target is checked out here", "feature", [](const GitRepo& r, Undo&) { r.run("git switch -q feature"); },
       kChanged},
      {"ref: the target is checked out in another worktree", "feature",
       [](const GitRepo& r, Undo&) { r.run("git worktree add -q ../wt feature"); }, kChanged},
      {"ref: the target was deleted", "feature", [](const GitRepo& r, Undo&) { r.run("git branch -q -D feature"); },
       "The branch feature no longer exists"},
      {"a kind that has no undo", "main", [](const GitRepo&, Undo& u) { u.kind = "rebase"; }, "rebase can't be undone"},
      {"a merge waits", "main",
       [](const GitRepo& r, Undo& u) {
         // The row above shows what this kind answers by itself. Here the answer is about the
         // waiting merge, so that check has to come before the one for the kind.
         u.kind = "rebase";
         // Both branches rewrite m.txt, so the merge stops on a conflict and stays unfinished.
         r.run("git switch -q -c clash && echo 1 > m.txt && git commit -q -am c1 && git switch -q main && "
               "echo 2 > m.txt && git commit -q -am c2 && (git merge -q clash >/dev/null 2>&1 || true)");
       },
       "Finish or stop the one that is waiting first"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh repository for each row keeps one row's change out of the next.
    Merged m(row.into);
    Undo token = m.token;
    row.change(m.repo, token);
    // Taken after the row's change, so a difference can only come from git_undo.
    auto before = snapshot(m.repo.dir);
    EXPECT_EQ(git_undo(m.repo.path(), token), std::unexpected(row.error));
    EXPECT_EQ(snapshot(m.repo.dir), before);
  }
}

TEST(GitUndo, SwitchAndStashTokens) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.run("git branch other");
  std::string head = repo.head();
  repo.run("git switch -q other");
  // The last field of a switch token names the branch the switch went to. HEAD is on other, so a
  // token that says main is refused and the next one, which says other, goes back to main.
  EXPECT_EQ(git_undo(repo.path(), Undo{"switch", "main", head, "main"}), std::unexpected(kChanged));
  EXPECT_EQ(git_undo(repo.path(), Undo{"switch", "main", head, "other"}), std::string(kUndone));
  EXPECT_EQ(repo.run("git branch --show-current"), "main\n");
  repo.run("git switch -q other && git branch -q -D main");
  EXPECT_EQ(git_undo(repo.path(), Undo{"switch", "main", head, "other"}),
            std::unexpected(std::string("The branch main no longer exists")));

  repo.write("a.txt", "edit\n");
  repo.run("git stash -q");
  // rev-parse ends its output with a newline; the first 40 characters are the SHA-1 hash alone.
  std::string first = repo.run("git rev-parse refs/stash").substr(0, 40);
  repo.write("a.txt", "edit 2\n");
  repo.run("git stash -q");
  // The second stash moved refs/stash, so the token of the first no longer matches the newest
  // entry. The refusal must leave the stash list alone, or the next undo would find nothing.
  EXPECT_EQ(git_undo(repo.path(), Undo{"stash", "other", "", first}), std::unexpected(kChanged));
  std::string second = repo.run("git rev-parse refs/stash").substr(0, 40);
  EXPECT_EQ(git_undo(repo.path(), Undo{"stash", "other", "", second}), std::string(kUndone));
  // Stashing put a.txt back to its committed text, so "edit 2" can only have come from the stash
  // entry.
  EXPECT_EQ(hk::testing::read_text(repo.dir / "a.txt"), "edit 2\n");
}

}  // namespace
}  // namespace hk::gitops
