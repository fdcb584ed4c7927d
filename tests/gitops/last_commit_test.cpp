/*
 * Checks how the last commit is taken off and how it is amended, each against a real repository.
 * The cases compare the plan's texts and command with exact strings, then let git_run carry out
 * the operation and read the result back through git. Where a run succeeds, its undo token is
 * checked too, and two of the cases hand it to git_undo to get the earlier commit back. Order
 * matters throughout, because plan, run and undo all work on the repository as the previous step
 * left it.
 */
#include "gitops/last_commit.h"

#include <gtest/gtest.h>

#include "gitops/plan.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;
using hk::testing::rev;
using hk::testing::snapshot;
using hk::testing::step_texts;

// Everything but the kind keeps its default, so an amend built this way ticks no file and brings
// no new message, and no expected head is set.
Op kind_op(const std::string& kind) {
  Op op;
  op.kind = kind;
  return op;
}

TEST(UndoCommit, OrdinaryCommitComesBackAsChanges) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.write("a.txt", "a\nb\n");
  repo.write("c.txt", "c\n");
  repo.commit_all("second");
  // Read before the run: afterwards HEAD names the parent, and both the result text and the token
  // are compared with the old hash.
  const std::string head = rev(repo, "HEAD"), parent = rev(repo, "HEAD~1"), short_form = rev(repo, "--short HEAD");
  auto plan = plan_git_op(repo.path(), kind_op("undo"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->title, "Undo the last commit");
  EXPECT_EQ(plan->sub, short_form + " \u00b7 second");
  EXPECT_EQ(plan->files_label, "2 files come back");
  EXPECT_EQ(plan->command, "git reset HEAD~1");
  EXPECT_EQ(plan->go, "Undo commit");
  EXPECT_EQ(step_texts(*plan), (std::vector<std::string>{
                                   "ok: " + short_form + " comes off main",
                                   "ok: Its 2 files come back as uncommitted changes. Nothing is lost",
                                   "ok: It is not pushed yet, so nothing else changes",
                               }));
  auto run = git_run(repo.path(), kind_op("undo"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Undid " + short_form);
  // The token holds the commit to return to, then the one the run left the branch on.
  EXPECT_EQ(run->undo, (Undo{"mixed", "main", head, parent}));
  // The reset moves the index but not the work tree: a.txt exists in the parent and shows as
  // modified, while c.txt does not and shows as untracked.
  EXPECT_EQ(repo.run("git status --porcelain"), " M a.txt\n?? c.txt\n");
  // The first commit has nothing before it.
  auto first = plan_git_op(repo.path(), kind_op("undo"));
  EXPECT_EQ(step_texts(*first).back(), "info: This is the first commit. There is nothing before it to go back to");
  // Planning moved nothing in between, so HEAD is still where the token says the run left it.
  EXPECT_EQ(git_undo(repo.path(), *run->undo), std::string(kUndone));
  EXPECT_EQ(rev(repo, "HEAD"), head);
}

TEST(UndoCommit, MergeGoesBackToItsFirstParent) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.run("git switch -q -c side && echo s > s.txt && git add s.txt && git commit -q -m s && git switch -q main");
  // main gets a commit of its own before the merge, so the two parents differ, and the separate
  // files s.txt and m.txt cannot conflict.
  repo.run("echo m > m.txt && git add m.txt && git commit -q -m m && git merge -q --no-ff -m merged side");
  const std::string merge = rev(repo, "HEAD"), first_parent = rev(repo, "HEAD^1");
  auto plan = plan_git_op(repo.path(), kind_op("undo"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // With --keep the merged files leave the work tree as well, hence the empty file list here and
  // the empty status below. A plain reset would leave s.txt behind as untracked.
  EXPECT_EQ(plan->command, "git reset --keep HEAD~1");
  EXPECT_TRUE(plan->files.empty());
  EXPECT_EQ(step_texts(*plan)[0], "ok: The merge comes off main, which goes back to " + rev(repo, "--short HEAD^1"));
  EXPECT_EQ(step_texts(*plan)[1], "info: The branch that was merged is not touched");
  auto run = git_run(repo.path(), kind_op("undo"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->undo, (Undo{"keep", "main", merge, first_parent}));
  EXPECT_EQ(rev(repo, "HEAD"), first_parent);
  EXPECT_EQ(repo.run("git status --porcelain"), "");
}

TEST(Amend, RefusalsAndTexts) {
  RepoWithRemote r;
  GitRepo& repo = r.repo;
  const std::string short_first = rev(repo, "--short HEAD");
  auto pushed_undo = plan_git_op(repo.path(), kind_op("undo"));
  EXPECT_EQ(step_texts(*pushed_undo).back(), "stop: " + short_first +
                                                 " is already on a remote. Undoing it would need a force push, so it "
                                                 "is not offered. Revert it instead (R)");
  auto pushed_amend = plan_git_op(repo.path(), kind_op("amend"));
  EXPECT_EQ(step_texts(*pushed_amend).back(), "stop: " + short_first +
                                                  " is already on a remote. Rewriting it would need a force push, so "
                                                  "it is not offered. Revert it instead (R)");
  // The pushed commit is refused above, so the rest needs a second one that exists only locally.
  repo.write("b.txt", "b\n");
  repo.commit_all("second");
  const std::string short_form = rev(repo, "--short HEAD");

  auto clean = plan_git_op(repo.path(), kind_op("amend"));
  EXPECT_FALSE(clean->checkable);
  EXPECT_EQ(step_texts(*clean)[2], "info: Only the message changes");
  EXPECT_EQ(clean->command, "git commit --amend -m 'second'");
  // The plan above still offers a command; it is the run that refuses when neither files nor
  // message change.
  EXPECT_EQ(git_run(repo.path(), kind_op("amend")),
            std::unexpected(std::string("Nothing changes: tick a file or edit the message")));

  repo.write("c d.txt", "cd\n");
  repo.write("e.txt", "e\n");
  auto unticked = plan_git_op(repo.path(), kind_op("amend"));
  EXPECT_TRUE(unticked->checkable);
  EXPECT_EQ(unticked->files_label, "Add uncommitted files to it \u00b7 0 of 2");
  EXPECT_EQ(step_texts(*unticked)[2], "info: Only the message changes. Tick files below to add them too");

  Op op = kind_op("amend");
  op.files = std::vector<std::string>{"c d.txt", "e.txt"};
  op.message = "second, amended\n\nwith more";
  auto plan = plan_git_op(repo.path(), op);
  EXPECT_EQ(step_texts(*plan)[0], "ok: " + short_form + " is rewritten and gets a new hash");
  EXPECT_EQ(step_texts(*plan)[2], "info: 2 uncommitted files are added to it");
  // The name with a space is quoted and e.txt is not. The command shows just the first line of the
  // message, though the commit gets all of it.
  EXPECT_EQ(plan->command, "git add -A -- 'c d.txt' e.txt && git commit --amend -m 'second, amended'");

  // Staging stops the plan even though e.txt is itself among the ticked files.
  repo.run("git add e.txt");
  auto staged = plan_git_op(repo.path(), op);
  EXPECT_EQ(step_texts(*staged).back(), "stop: Some changes are staged in Terminal. Commit or unstage them first, so "
                                        "only what you tick goes in");
  // Unstages e.txt again, since the same operation has to go through below.
  repo.run("git reset -q");

  const auto before = snapshot(repo.dir);
  auto run = git_run(repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Amended " + short_form + ", now " + rev(repo, "--short HEAD"));
  // b.txt is listed beside the two added files because the amended commit keeps its parent and so
  // still carries the original change.
  EXPECT_EQ(repo.run("git show --name-only --format=%B HEAD"), "second, amended\n\nwith more\n\n\nb.txt\nc d.txt\ne.txt\n");
  EXPECT_EQ(run->undo->kind, "mixed");
  EXPECT_EQ(git_undo(repo.path(), *run->undo), std::string(kUndone));
  EXPECT_EQ(snapshot(repo.dir), before);

  // A ticked file that went back to its committed state in between.
  repo.run("rm e.txt");
  // Called directly with the plan made while e.txt still existed. The undo left that file
  // untracked, so deleting it leaves nothing to add.
  EXPECT_EQ(run_amend(*head_state(repo.path()), op, *plan), std::unexpected(std::string("e.txt has no uncommitted changes")));
  // A message of one space counts as empty.
  op.message = " ";
  op.files = std::vector<std::string>{};
  EXPECT_EQ(git_run(repo.path(), op), std::unexpected(std::string("Write a commit message")));
}

}  // namespace
}  // namespace hk::gitops
