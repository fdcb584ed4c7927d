/*
 * Checks three operations that work on the user's folder: reverting a commit, stashing and
 * bringing back, and switching branches. Each test plans an op with plan_git_op, compares the
 * steps shown to the user, then runs the op with git_run and looks at the repository. Where the
 * result carries an undo token, some tests feed it to git_undo as well. A run that ends in
 * conflicts is still a value, with state "stopped", while an op that names something unusable or
 * unknown comes back as an error.
 */
#include "gitops/set_aside.h"

#include <gtest/gtest.h>

#include "gitops/plan.h"
#include "gitops/revert.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::rev;
using hk::testing::snapshot;
using hk::testing::step_texts;

// Sets at most one extra field, chosen by name. A name other than hash, stash or to is ignored
// without a sign, so a typo in a test leaves the op without its value.
Op make_op(const std::string& kind, const std::string& field = "", const std::string& value = "") {
  Op op;
  op.kind = kind;
  if (field == "hash") op.hash = value;
  if (field == "stash") op.stash = value;
  if (field == "to") op.to = value;
  return op;
}

// main: first (a.txt), second (a.txt changed, b.txt added); a branch "other" at first.
struct TwoCommits {
  GitRepo repo;
  TwoCommits() {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    repo.run("git branch other");
    repo.write("a.txt", "one\ntwo\n");
    repo.write("b.txt", "b\n");
    // The second commit touches two files, which is why the revert preview counts 2 files.
    repo.commit_all("second");
  }
};

TEST(Revert, PreviewRunMessageAndUndo) {
  TwoCommits t;
  t.repo.write("dirty.txt", "x\n");
  // Both forms are read before anything runs, because each revert moves HEAD.
  const std::string second = rev(t.repo, "HEAD"), short_form = rev(t.repo, "--short HEAD");
  auto plan = plan_git_op(t.repo.path(), make_op("revert", "hash", second));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->sub, short_form + " \u00b7 second");
  EXPECT_EQ(plan->files_label, "2 files change back");
  EXPECT_EQ(plan->message, "Revert \"second\"\n\nThis reverts commit " + second + ".");
  EXPECT_EQ(plan->command, "git revert " + short_form);
  EXPECT_EQ(step_texts(*plan), (std::vector<std::string>{
                                   "ok: A new commit that undoes " + short_form + " lands on top of main",
                                   "info: History stays as it is, so this is safe for commits that are already pushed",
                                   "ok: No conflicts in a dry run",
                                   "info: Your 1 uncommitted file is set aside first and put back after",
                                   "info: Nothing is pushed",
                               }));
  // Includes the uncommitted dirty.txt, so the comparison after the undo also proves that the file
  // came through being set aside and put back twice.
  const auto before = snapshot(t.repo.dir);
  auto run = git_run(t.repo.path(), make_op("revert", "hash", second));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Reverted " + short_form);
  EXPECT_EQ(t.repo.run("git rev-list --count HEAD"), "3\n");  // an unchanged message costs no second commit
  EXPECT_EQ(t.repo.run("git status --porcelain"), "?? dirty.txt\n");
  EXPECT_EQ(git_undo(t.repo.path(), *run->undo), std::string(kUndone));
  EXPECT_EQ(snapshot(t.repo.dir), before);

  // The undo made "second" the tip again, so the same hash can be reverted once more, this time
  // with the user's own message.
  Op edited = make_op("revert", "hash", second);
  edited.message = "Take second back";
  auto again = git_run(t.repo.path(), edited);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(t.repo.run("git log -1 --format=%B"), "Take second back\n\n");
  EXPECT_EQ(again->warning, std::nullopt);

  struct Row {
    std::string hash, step;
  };
  // Main is now first, second and the revert, so main~2 is the first commit.
  for (const auto& row : std::vector<Row>{{rev(t.repo, "main~2"), "info: The first commit can't be reverted here"}}) {
    auto refused = plan_git_op(t.repo.path(), make_op("revert", "hash", row.hash));
    EXPECT_EQ(step_texts(*refused).back(), row.step);
  }
  // The branch other still points at the first commit. From there "second" exists in the
  // repository but is not part of HEAD's history, which is refused in other words than a missing
  // commit.
  t.repo.run("git switch -q --detach other");
  auto elsewhere = plan_git_op(t.repo.path(), make_op("revert", "hash", second));
  EXPECT_EQ(step_texts(*elsewhere).back(), "info: HEAD does not have this commit, so there is nothing to revert here");
}

TEST(Revert, ConflictStopsWhereThePreviewSaid) {
  TwoCommits t;
  const std::string second = rev(t.repo, "HEAD");
  // Adds a line right after the one that "second" added, so taking that line out again clashes.
  // Removing b.txt does not, which leaves a.txt as the only conflict.
  t.repo.write("a.txt", "one\ntwo\nthree\n");
  t.repo.commit_all("third");
  auto plan = plan_git_op(t.repo.path(), make_op("revert", "hash", second));
  EXPECT_EQ(plan->conflicts, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(plan->go, "Start, then resolve 1 file");
  auto run = git_run(t.repo.path(), make_op("revert", "hash", second));
  // Stopping at a conflict is an expected outcome, so the call succeeds and the state tells the
  // caller what happened.
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->state, "stopped");
  EXPECT_EQ(run->text, "The revert stopped at a.txt. Resolve it, then continue");
}

TEST(SetAside, StashAndBringBack) {
  TwoCommits t;
  auto clean = plan_git_op(t.repo.path(), make_op("stash"));
  EXPECT_EQ(step_texts(*clean).back(), "info: Nothing to set aside. The folder is clean");
  t.repo.write("a.txt", "changed\n");
  auto plan = plan_git_op(t.repo.path(), make_op("stash"));
  EXPECT_EQ(step_texts(*plan)[0], "ok: 1 uncommitted file is set aside");
  EXPECT_EQ(plan->go, "Set aside 1 file");
  EXPECT_EQ(plan->command, "git stash push -u -m 'Harborkit: main'");
  // Written after the preview, which counted one file. The run counts again and says 2, which also
  // shows that untracked files are included.
  t.repo.write("n.txt", "new\n");
  auto run = git_run(t.repo.path(), make_op("stash"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Set aside 2 files");
  // A stash moves no branch, so before is empty and after holds the hash of the stash entry.
  EXPECT_EQ(run->undo, (Undo{"stash", "main", "", rev(t.repo, "refs/stash")}));
  EXPECT_EQ(t.repo.run("git status --porcelain"), "");
  // Git itself puts "On main: " in front; the rest is the message from the command shown in the
  // plan.
  EXPECT_EQ(t.repo.run("git stash list --format=%gs"), "On main: Harborkit: main\n");

  const std::string entry = rev(t.repo, "refs/stash");
  // Text that can't be a hash is an error, while an op that names no stash at all still gives a
  // plan that explains itself.
  EXPECT_EQ(plan_git_op(t.repo.path(), make_op("unstash", "stash", "not-hex")),
            std::unexpected(std::string("That is not a stash")));
  auto nothing = plan_git_op(t.repo.path(), make_op("unstash"));
  EXPECT_EQ(step_texts(*nothing).back(), "info: Nothing is set aside");
  // The stash holds a change to a.txt as well, so the preview has to warn about a possible clash.
  // Seven characters of the entry's hash are enough to find it.
  t.repo.write("a.txt", "clashing\n");
  auto back = plan_git_op(t.repo.path(), make_op("unstash", "stash", entry.substr(0, 7)));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->sub, "2 files");
  EXPECT_EQ(back->command, "git stash pop stash@{0}");
  EXPECT_EQ(step_texts(*back).back(),
            "warn: a.txt also changed here. If they clash, git keeps the set-aside copy so nothing is lost");
  // git refuses to pop over a changed file; with the change committed the pop clashes.
  t.repo.commit_all("clash");
  auto clash = git_run(t.repo.path(), make_op("unstash", "stash", entry.substr(0, 7)));
  ASSERT_TRUE(clash.has_value()) << clash.error();
  EXPECT_EQ(clash->state, "stopped");
  EXPECT_EQ(clash->text, "Some files clashed. They are marked with conflicts; the set-aside copy is kept");
  EXPECT_EQ(clash->conflicts, std::vector<std::string>{"a.txt"});
  // After a clash the stash entry must still be there, since it is the only complete copy of what
  // was set aside.
  EXPECT_EQ(rev(t.repo, "refs/stash"), entry);
}

TEST(SetAside, FindStashByPrefix) {
  TwoCommits t;
  // Stashing puts a.txt back each time, so the two entries are independent. The later one gets
  // index 0 and the earlier one index 1.
  t.repo.run("echo 1 > a.txt && git stash -q && echo 2 > a.txt && git stash -q");
  const std::string newest = rev(t.repo, "stash@{0}"), older = rev(t.repo, "stash@{1}");
  auto found = find_stash(t.repo.path(), older);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->index, 1u);
  EXPECT_EQ(find_stash(t.repo.path(), newest.substr(0, 5))->hash, newest);
  // An empty text is a prefix of every hash, so it needs its own answer: no stash, rather than
  // whichever comes first.
  EXPECT_EQ(find_stash(t.repo.path(), ""), std::nullopt);
  EXPECT_EQ(find_stash(t.repo.path(), "0000000"), std::nullopt);
}

TEST(Switch, PreviewRunAndRefusals) {
  TwoCommits t;
  t.repo.write("x.txt", "x\n");
  t.repo.write("y.txt", "y\n");
  auto plan = plan_git_op(t.repo.path(), make_op("switch", "to", "other"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->route, (PlanRoute{"main", "other", "to"}));
  EXPECT_EQ(step_texts(*plan), (std::vector<std::string>{
                                   "ok: Your folder shows other at " + rev(t.repo, "--short other"),
                                   "info: Your 2 uncommitted files come along. If one of them clashes, git refuses and "
                                   "nothing changes",
                                   "info: main stays as it is",
                               }));
  EXPECT_EQ(plan->command, "git switch other");
  const std::string head = rev(t.repo, "HEAD");
  auto run = git_run(t.repo.path(), make_op("switch", "to", "other"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Now on other");
  // For a switch, before is the commit and after is a branch name, unlike the commit operations,
  // where both are hashes.
  EXPECT_EQ(run->undo, (Undo{"switch", "main", head, "other"}));
  EXPECT_EQ(git_undo(t.repo.path(), *run->undo), std::string(kUndone));

  t.repo.run("git branch 'odd' && git worktree add -q ../wt -b busy");
  // Creates a remote-tracking branch by hand, since the refusal only needs the ref and no real
  // remote.
  t.repo.run("git update-ref refs/remotes/origin/main HEAD");
  struct Row {
    std::string to, step;
  };
  // The undo above went back to main, which makes the first row a switch to the current branch.
  // All three give a blocked plan, whatever the kind of the step.
  for (const auto& row : std::vector<Row>{
           {"main", "ok: You are already on main"},
           {"origin/main", "info: This one lives on a remote. Drag it onto a local branch to bring its commits in"},
           {"busy", "stop: It is checked out in another worktree (" + (t.repo.home.root() / "wt").string() + "). Work on it there"}}) {
    SCOPED_TRACE(row.to);
    auto refused = plan_git_op(t.repo.path(), make_op("switch", "to", row.to));
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_TRUE(refused->blocked);
    EXPECT_EQ(step_texts(*refused).back(), row.step);
  }
  // A branch that does not exist gives an error instead of a blocked plan.
  EXPECT_EQ(plan_git_op(t.repo.path(), make_op("switch", "to", "gone")),
            std::unexpected(std::string("The branch gone no longer exists")));
  // With a detached HEAD there is no branch name to go back to, so the switch works but offers no
  // undo.
  t.repo.run("git switch -q --detach HEAD");
  auto detached = git_run(t.repo.path(), make_op("switch", "to", "other"));
  ASSERT_TRUE(detached.has_value()) << detached.error();
  EXPECT_EQ(detached->undo, std::nullopt);
}

}  // namespace
}  // namespace hk::gitops

namespace hk::gitops {
namespace {

TEST(Revert, AMessageThatCannotBeUsedIsAWarning) {
  TwoCommits t;
  // The hook refuses only a message that contains "rejected". The revert with git's own message
  // passes, and the amend that puts in the user's message fails.
  t.repo.write(".git/hooks/commit-msg", "#!/bin/sh\ngrep -q rejected \"$1\" && exit 1\nexit 0\n");
  t.repo.run("chmod +x .git/hooks/commit-msg");
  Op op = make_op("revert", "hash", rev(t.repo, "HEAD"));
  op.message = "rejected";
  auto run = git_run(t.repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->warning.has_value());
  EXPECT_TRUE(run->warning->starts_with("Could not use your message: git commit --amend failed")) << *run->warning;
  // The revert stays in place with its default message: a failure in the second step must not lose
  // the work of the first.
  EXPECT_EQ(t.repo.run("git log -1 --format=%s"), "Revert \"second\"\n");
}

}  // namespace
}  // namespace hk::gitops
