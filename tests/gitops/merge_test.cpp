/*
 * Checks merge, squash and rebase between two branches, first as a preview and then as a run. The
 * tests build a small repository, hand an Op to plan_git_op and compare the plan's texts, shell
 * command and steps; git_run then takes the same kind of Op and changes the repository. Most
 * refusals show up twice, as a blocked plan whose last step gives the reason and as the error text
 * of git_run. A finished run carries an undo token, which git_undo uses to restore the earlier
 * state. The last part sends the same requests through the registered commands as JSON.
 */
#include "gitops/merge.h"

#include "core/commands.h"
#include "gitops/gitops.h"

#include <gtest/gtest.h>

#include "gitops/plan.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;
using hk::testing::snapshot;
using hk::testing::step_texts;

// A rebase is asked for through the mode, with the kind still "merge"; the kind "rebase" is
// refused, as FrameRefusals shows. The expect field is left unset, and git_run accepts an Op
// without it.
Op merge_op(const std::string& from, const std::string& into, const std::string& mode = "merge") {
  Op op;
  op.kind = "merge";
  op.from = from;
  op.into = into;
  op.mode = mode;
  return op;
}

// main: a.txt; feature: two commits adding f1 and f2; main: one more commit of m.txt.
struct TwoBranches {
  GitRepo repo;
  // The branches part at "first", so neither contains the other and joining them needs a real
  // merge commit. The setup ends on main, which makes main the current branch; main~1 is then
  // "first" and feature~1 is "f1". Expected counts in the tests depend on this shape.
  TwoBranches() {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    repo.run("git switch -q -c feature");
    repo.write("f1.txt", "f1\n");
    repo.commit_all("f1");
    repo.write("f2.txt", "f2\n");
    repo.commit_all("f2");
    repo.run("git switch -q main");
    repo.write("m.txt", "m\n");
    repo.commit_all("m");
  }
  // rev-parse ends its output with a newline. Cutting there gives a bare hash that can be compared
  // with plan fields or joined into expected text.
  std::string rev(const std::string& name) const {
    std::string out = repo.run("git rev-parse " + name);
    return out.substr(0, out.find('\n'));
  }
};

TEST(PlanMerge, MergeIntoTheCurrentBranch) {
  TwoBranches t;
  // An untracked file is enough to count as uncommitted work: it produces the "1 uncommitted file
  // is set aside" step below.
  t.repo.write("dirty.txt", "x\n");
  auto plan = plan_git_op(t.repo.path(), merge_op("feature", "main"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->title, "Merge feature into main");
  EXPECT_EQ(plan->sub, "Into the branch you are on");
  EXPECT_EQ(plan->route, (PlanRoute{"feature", "main", "into"}));
  EXPECT_EQ(plan->modes, (std::vector<std::string>{"merge", "squash", "rebase"}));
  EXPECT_EQ(plan->mode, "merge");
  EXPECT_EQ(plan->commits_label, "2 commits come in");
  ASSERT_EQ(plan->commits.size(), 2u);
  // Commits are listed newest first, so the tip f2 is at index 0. The highlight list follows the
  // same order, with feature before feature~1.
  EXPECT_EQ(plan->commits[0].subject, "f2");
  EXPECT_EQ(plan->highlight, (std::vector<std::string>{t.rev("feature"), t.rev("feature~1")}));
  // f1.txt and f2.txt hold one line each, which gives +2. The file m.txt is on main only and is
  // not counted, since it does not come in with the merge.
  EXPECT_EQ(plan->files_label, "2 files change \u00b7 +2 \u22120");
  EXPECT_EQ(plan->message, "Merge branch 'feature' into main");
  // The message contains single quotes inside a single-quoted shell word. Each one becomes '\'' in
  // the command: close the word, add an escaped quote, open the word again.
  EXPECT_EQ(plan->command, "git merge --no-ff -m 'Merge branch '\\''feature'\\'' into main' feature");
  EXPECT_EQ(plan->go, "Merge 2 commits");
  EXPECT_EQ(step_texts(*plan), (std::vector<std::string>{
                                   "ok: 2 commits from feature come into main",
                                   "ok: One merge commit is added on top of main",
                                   "ok: No conflicts in a dry run",
                                   "info: Your 1 uncommitted file is set aside first and put back after",
                                   "info: Nothing is pushed",
                               }));
  EXPECT_FALSE(plan->blocked);
  // The plan records the full hash of HEAD. A caller can hand it back as op.expect, so that
  // git_run refuses if the preview no longer fits.
  EXPECT_EQ(plan->head, t.rev("HEAD"));
  // The JSON form keeps every key, in order.
  auto json = write_record(*plan);
  // Collects the keys by iterating, because a lookup by name would pass in any order. The names
  // here are the JSON ones, such as commitsLabel for commits_label.
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "title", "sub", "route", "modes", "mode", "steps", "commits",
                                            "commitsLabel", "files", "filesLabel", "checkable", "message", "command",
                                            "go", "blocked", "conflicts", "highlight", "head"}));
  EXPECT_EQ(json["commits"][0].begin().key(), "hash");
  EXPECT_TRUE(json["commits"][0].contains("short"));
}

TEST(PlanMerge, OtherBranchSquashFastForwardAndRefusals) {
  TwoBranches t;
  // Squash into another branch from a detached HEAD.
  t.repo.run("git switch -q --detach main");
  // With a detached HEAD no branch is current, so feature is treated as another branch. There is
  // also no branch to return to: the command ends after the commit, while the same request made
  // from main ends with "git switch main".
  auto squash = plan_git_op(t.repo.path(), merge_op("main", "feature", "squash"));
  ASSERT_TRUE(squash.has_value()) << squash.error();
  EXPECT_EQ(squash->title, "Squash main into feature");
  EXPECT_EQ(squash->sub, "Without leaving where you are");
  // Rebase is missing from the modes because the target is not the current branch.
  EXPECT_EQ(squash->modes, (std::vector<std::string>{"merge", "squash"}));
  EXPECT_EQ(squash->message, "m");  // one commit comes in: its own message
  EXPECT_EQ(squash->command, "git switch feature && git merge --squash main && git commit -m 'm'");
  EXPECT_EQ(step_texts(*squash).back(), "info: Nothing is pushed");
  EXPECT_EQ(step_texts(*squash)[3], "info: Your folder stays on where it is");
  t.repo.run("git switch -q main");

  // "rebase" is not offered for another branch: the preview falls back to a merge.
  auto other = plan_git_op(t.repo.path(), merge_op("main", "feature", "rebase"));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->mode, "merge");
  EXPECT_EQ(other->command, "git switch feature && git merge --no-ff -m 'Merge branch '\\''main'\\'' into feature' "
                            "main && git switch main");

  // Rows whose target already contains the source are blocked with an "ok" step, since there is
  // nothing to do. The branch behind sits at "first", an ancestor of main, so main into behind can
  // simply move forward. That is why the last row is titled "Merge" although a squash was asked
  // for.
  struct Row {
    std::string from, into, mode;
    std::string title, last_step;
    bool blocked;
  };
  t.repo.run("git branch behind main~1");
  std::vector<Row> rows = {
      {"main", "main", "merge", "Merge main into main", "ok: main already has everything from main. Nothing to do", true},
      {"behind", "main", "merge", "Merge behind into main", "ok: main already has everything from behind. Nothing to do",
       true},
      {"main", "behind", "squash", "Merge main into behind", "info: Nothing is pushed", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from + " into " + row.into);
    auto plan = plan_git_op(t.repo.path(), merge_op(row.from, row.into, row.mode));
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(plan->title, row.title);
    EXPECT_EQ(plan->blocked, row.blocked);
    EXPECT_EQ(step_texts(*plan).back(), row.last_step);
  }
  // A fast-forward offers no modes and no message, as no commit is made. The fetch from "." moves
  // behind to main inside the same repository without checking it out, and git accepts such a
  // refspec without a plus sign only when it is a fast-forward.
  auto ff = plan_git_op(t.repo.path(), merge_op("main", "behind"));
  EXPECT_EQ(ff->sub, "Fast-forward, no merge commit needed");
  EXPECT_TRUE(ff->modes.empty());
  EXPECT_EQ(ff->message, std::nullopt);
  EXPECT_EQ(ff->command, "git fetch . refs/heads/main:refs/heads/behind");
  EXPECT_EQ(ff->go, "Move behind forward");
  EXPECT_EQ(step_texts(*ff), (std::vector<std::string>{"ok: behind moves forward 1 commit, to where main is",
                                                       "ok: No merge commit is needed",
                                                       "info: Your folder stays on main", "info: Nothing is pushed"}));

  // These two come back as errors, not as blocked plans. A malformed name (git forbids ".." in
  // branch names) gets a different text from a well-formed name that does not exist.
  EXPECT_EQ(plan_git_op(t.repo.path(), merge_op("no..name", "main")),
            std::unexpected(std::string("no..name is not a branch name")));
  EXPECT_EQ(plan_git_op(t.repo.path(), merge_op("gone", "main")),
            std::unexpected(std::string("The branch gone no longer exists")));

  // A branch checked out in another worktree is merged there.
  t.repo.run("git worktree add -q ../wt feature");
  auto elsewhere = plan_git_op(t.repo.path(), merge_op("main", "feature"));
  EXPECT_TRUE(elsewhere->blocked);
  EXPECT_EQ(step_texts(*elsewhere).back(), "stop: feature is checked out in another worktree (" +
                                               (t.repo.home.root() / "wt").string() + "). Work on it there");
  EXPECT_EQ(git_run(t.repo.path(), merge_op("main", "feature")),
            std::unexpected("feature is checked out in another worktree (" + (t.repo.home.root() / "wt").string() +
                            "). Work on it there"));
}

TEST(PlanMerge, ConflictsByWayAndTarget) {
  TwoBranches t;
  // Both branches now replace the single line "one" in a.txt that they share from "first", which
  // guarantees a conflict in that file alone.
  t.repo.write("a.txt", "main side\n");
  t.repo.commit_all("main-a");
  t.repo.run("git switch -q feature");
  t.repo.write("a.txt", "feature side\n");
  t.repo.commit_all("feature-a");
  t.repo.run("git switch -q main");
  struct Row {
    std::string into, mode;
    bool blocked;
    std::string last;
  };
  // The same conflict is reported for both modes, but only squash is blocked. A merge into the
  // current branch may start and leave the conflict in the folder for the user to resolve.
  std::vector<Row> rows = {
      {"main", "merge", false, "info: Nothing is pushed"},
      {"main", "squash", true,
       "stop: a.txt changed on both sides. Squash does not stop for conflicts here: use Merge or Rebase"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    auto plan = plan_git_op(t.repo.path(), merge_op("feature", row.into, row.mode));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->conflicts, (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(plan->blocked, row.blocked);
    EXPECT_EQ(step_texts(*plan).back(), row.last);
  }
  auto merge = plan_git_op(t.repo.path(), merge_op("feature", "main"));
  EXPECT_EQ(merge->go, "Start, then resolve 1 file");
  // One line replaced by another counts as one added and one removed, hence the two 1s after "M".
  EXPECT_TRUE(std::ranges::find(merge->files, PlanFile{"a.txt", "M", 1, 1, false, true, true}) != merge->files.end());
  // For a branch that is not checked out, there is no folder in which to resolve the conflict, so
  // even a plain merge is blocked and the text asks for a switch first.
  auto other = plan_git_op(t.repo.path(), merge_op("main", "feature"));
  EXPECT_TRUE(other->blocked);
  EXPECT_EQ(step_texts(*other).back(), "stop: a.txt changed on both sides. Switch to feature to resolve that");
}

TEST(PlanMerge, RebaseIsRefusedForCommitsOnARemote) {
  RepoWithRemote r;
  r.repo.write("mine.txt", "mine\n");
  r.repo.commit_all("mine");
  r.repo.run("git push -q origin main");
  r.repo.write("local.txt", "local\n");
  r.repo.commit_all("local");
  // At this point main is first, mine, local, so main~2 is "first" and side gets a single commit s
  // beside them. Rebasing main onto side would therefore rewrite mine, which was pushed, and
  // local, which was not; one pushed commit is enough to block.
  r.repo.run("git switch -q -c side main~2 && echo s > s.txt && git add s.txt && git commit -q -m s && git switch -q main");
  auto plan = plan_git_op(r.repo.path(), merge_op("side", "main", "rebase"));
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(plan->blocked);
  EXPECT_EQ(plan->title, "Rebase main onto side");
  EXPECT_EQ(step_texts(*plan), (std::vector<std::string>{
                                   "stop: Some of these commits are already on a remote. Rebasing would need a force "
                                   "push, so it is not offered here. Use Merge instead"}));
  // Once nothing of main is on the remote, the rebase is offered and runs without an editor.
  r.repo.run("git update-ref -d refs/remotes/origin/main");
  plan = plan_git_op(r.repo.path(), merge_op("side", "main", "rebase"));
  ASSERT_FALSE(plan->blocked) << step_texts(*plan).back();
  EXPECT_EQ(plan->commits_label, "2 commits of yours move");
  // The route runs the other way round than in a merge: main is what moves, although the Op names
  // side as from and main as into.
  EXPECT_EQ(plan->route, (PlanRoute{"main", "side", "on top of"}));
  EXPECT_EQ(plan->command, "git rebase side");
  auto run = git_run(r.repo.path(), merge_op("side", "main", "rebase"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Rebased main onto side");
  // The log is newest first: mine and local were replayed in their old order on top of s.
  EXPECT_EQ(r.repo.run("git log --format=%s main"), "local\nmine\ns\nfirst\n");
}

TEST(RunMerge, IntoAnotherBranchWritesCommitsWithoutTouchingTheFolder) {
  for (const std::string mode : {"merge", "squash"}) {
    SCOPED_TRACE(mode);
    TwoBranches t;
    t.repo.write("dirty.txt", "uncommitted\n");
    // Leaves one staged new file and one unstaged edit, so the test would notice a run that
    // disturbed either the index or the files.
    t.repo.run("git add dirty.txt && echo more >> a.txt");
    auto before = snapshot(t.repo.dir);
    std::string old_tip = t.rev("feature");
    auto run = git_run(t.repo.path(), merge_op("main", "feature", mode));
    ASSERT_TRUE(run.has_value()) << run.error();
    std::string made = t.rev("feature");
    EXPECT_EQ(run->text, mode == "merge" ? "Merged main into feature" : "Squashed main into feature");
    // The token holds the branch with its old and new tip. Knowing the new tip lets an undo notice
    // that the branch has moved again since.
    EXPECT_EQ(run->undo, (Undo{"ref", "feature", old_tip, made}));
    // A merge commit has two parents, the old tip first and main second. A squash has only the old
    // tip, so main does not become part of feature's history.
    EXPECT_EQ(t.repo.run("git log -1 --format=%P feature"),
              mode == "merge" ? old_tip + " " + t.rev("main") + "\n" : old_tip + "\n");
    EXPECT_EQ(t.repo.run("git log -1 --format=%s feature"), mode == "merge" ? "Merge branch 'main' into feature\n" : "m\n");
    EXPECT_EQ(t.repo.run("git reflog -1 --format=%gs feature"), "Harborkit: " + mode + " main into feature\n");
    auto after = snapshot(t.repo.dir);
    // Only files, index and HEAD are compared here, because the feature ref has moved. After the
    // undo below, the whole snapshot must match again.
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(after.head, before.head);
    // The token puts the branch back.
    EXPECT_EQ(git_undo(t.repo.path(), *run->undo), std::string(kUndone));
    EXPECT_EQ(snapshot(t.repo.dir), before);
  }
}

TEST(GitRun, FrameRefusals) {
  TwoBranches t;
  auto op = merge_op("feature", "main");
  // HEAD has not moved, yet a seven-character prefix of its hash is turned down. The value must be
  // the full hash, as found in plan->head.
  op.expect = t.rev("HEAD").substr(0, 7);
  auto before = snapshot(t.repo.dir);
  EXPECT_EQ(git_run(t.repo.path(), op), std::unexpected(std::string("Something changed since the preview. Look at it again")));
  op = merge_op("main", "main");
  EXPECT_EQ(git_run(t.repo.path(), op),
            std::unexpected(std::string("main already has everything from main. Nothing to do")));
  // The Op is reused with one field changed at a time. An unknown kind and an unknown commit are
  // errors from the preview itself, not blocked plans.
  op.kind = "rebase";
  EXPECT_EQ(plan_git_op(t.repo.path(), op), std::unexpected(std::string("rebase is not something this window does")));
  EXPECT_EQ(git_run(t.repo.path(), op), std::unexpected(std::string("rebase is not something this window does")));
  op.kind = "revert";
  op.hash = "abcdef12";
  EXPECT_EQ(plan_git_op(t.repo.path(), op), std::unexpected(std::string("Commit abcdef12 no longer exists")));
  op.hash.clear();
  // The kind refused a few lines above is kept on purpose for the next part: with a rebase waiting
  // it gets a blocked plan instead of an error, so the waiting state is checked before the kind.
  op.kind = "rebase";
  EXPECT_EQ(snapshot(t.repo.dir), before);

  // A waiting rebase blocks every preview, whatever the kind, and every run.
  t.repo.write("f1.txt", "clash\n");
  t.repo.commit_all("clash");
  t.repo.run("git switch -q feature && (git rebase -q main >/dev/null 2>&1 || true)");
  auto waiting = plan_git_op(t.repo.path(), op);
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->kind, "rebase");
  EXPECT_EQ(waiting->title, "A rebase is waiting for you");
  EXPECT_TRUE(waiting->blocked);
  EXPECT_EQ(step_texts(*waiting), (std::vector<std::string>{"stop: Finish or stop the one that is waiting first"}));
  EXPECT_EQ(git_run(t.repo.path(), merge_op("main", "feature")),
            std::unexpected(std::string("A rebase is waiting for you. Finish or stop it first")));

  // A branch without commits: every kind but "stash" gets the same blocked preview.
  GitRepo empty("empty");
  // Neither a nor b exists, but the plan speaks of missing commits, so that check comes before the
  // branch names are looked up. With no commit there is no HEAD hash, and head stays empty.
  auto none = plan_git_op(empty.path(), merge_op("a", "b"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->title, "No commits yet");
  EXPECT_EQ(step_texts(*none), (std::vector<std::string>{"info: Make the first commit in Terminal, then come back"}));
  EXPECT_EQ(none->route, std::nullopt);
  EXPECT_EQ(none->head, "");
  EXPECT_EQ(git_run(empty.path(), merge_op("a", "b")),
            std::unexpected(std::string("Make the first commit in Terminal, then come back")));
}

TEST(GitopsCommands, PlanRunAndUndoAnswerTheirJson) {
  register_gitops_commands();
  GitRepo empty("empty");
  // Runs a registered command the way a request would arrive, as JSON text. It uses EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  auto call = [](std::string_view name, const std::string& args) {
    auto json = parse_json(args);
    EXPECT_TRUE(json.has_value());
    return (*command_body(name))(Args(*json, "main"));
  };
  auto plan = call("git_plan", R"({"cwd":")" + empty.path() + R"(","op":{"kind":"undo"}})");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // Compares the whole text, so key order and the form of empty fields count too: route and
  // message are null, while the lists are [] and the other texts are "".
  EXPECT_EQ(plan->dump(),
            R"({"kind":"undo","title":"No commits yet","sub":"","route":null,"modes":[],"mode":"","steps":[{"kind":"info",)"
            R"("text":"Make the first commit in Terminal, then come back"}],"commits":[],"commitsLabel":"","files":[],)"
            R"("filesLabel":"","checkable":false,"message":null,"command":"","go":"","blocked":true,"conflicts":[],)"
            R"("highlight":[],"head":""})");

  TwoBranches t;
  auto run = call("git_run", R"({"cwd":")" + t.repo.path() + R"(","op":{"kind":"merge","from":"feature","into":"main"}})");
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ((*run)["state"], "done");
  EXPECT_EQ((*run)["undo"]["kind"], "keep");
  // The undo token goes back exactly as git_run returned it, which shows that it survives the trip
  // through JSON. A merge into the current branch gives the kind "keep", unlike the "ref" token
  // for another branch.
  auto undone = call("git_undo", R"({"cwd":")" + t.repo.path() + R"(","undo":)" + (*run)["undo"].dump() + "}");
  EXPECT_EQ(undone, CommandResult(Json("Undone. Everything is as it was")));
  EXPECT_EQ(call("git_resolve", R"({"cwd":")" + t.repo.path() + R"(","action":"skip"})"),
            CommandResult(std::unexpected(std::string("Nothing is waiting"))));
}

TEST(SquashMessage, UserTextOneCommitOrACount) {
  TwoBranches t;
  // Given text wins over the count. Without it, a count of 1 takes the message of the tip commit,
  // here f2, and a larger count gives a summary. The number is used as passed: 3 is printed
  // although feature is only two commits ahead of main.
  EXPECT_EQ(squash_message(std::string("mine"), 3, t.repo.path(), t.rev("feature"), "feature"), "mine");
  EXPECT_EQ(squash_message(std::nullopt, 1, t.repo.path(), t.rev("feature"), "feature"), "f2");
  EXPECT_EQ(squash_message(std::nullopt, 3, t.repo.path(), t.rev("feature"), "feature"), "feature: 3 commits squashed");
}

}  // namespace
}  // namespace hk::gitops
