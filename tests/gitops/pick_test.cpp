/*
 * Checks copying a single commit onto the current branch or onto another one. The tests preview a
 * pick with plan_git_op, run it with git_run, then look at the resulting commit, the folder and
 * any pick left in progress; some also undo the run and compare snapshots. The two targets follow
 * different rules: the current branch may stop at a conflict and allows files to be left out,
 * while another branch is written without touching the folder and needs a successful dry run. The
 * last tests replace git or add a hook to reach the failure paths.
 */
#include "gitops/pick.h"

#include <gtest/gtest.h>

#include "gitops/plan.h"
#include "gitops/repo_state.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::rev;
using hk::testing::snapshot;
using hk::testing::step_texts;

// An empty into means the current branch. The files field stays unset, which stands for the whole
// commit; an empty list means that no file is ticked.
Op pick_op(const std::string& hash, const std::string& into = "") {
  Op op;
  op.kind = "pick";
  op.hash = hash;
  op.into = into;
  return op;
}

// main: a.txt; feature: one commit by another author changing a.txt and adding n.txt.
struct Feature {
  GitRepo repo;
  std::string commit;
  // The commit has an author, e-mail and date of its own, so a copy that took over the committer's
  // identity would be noticed. Its hash is read while feature is still checked out, before the
  // switch back to main. The later commit m gives main a different tip, so the copy cannot be the
  // same commit.
  Feature() {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    repo.run("git switch -q -c feature");
    repo.write("a.txt", "one\nfeature\n");
    repo.write("n.txt", "new\n");
    repo.run("git add -A && GIT_AUTHOR_NAME='Zoe Q' GIT_AUTHOR_EMAIL=zoe@example.com "
             "GIT_AUTHOR_DATE='1500000000 -0700' git commit -q -m 'feature work' -m 'body'");
    commit = rev(repo, "HEAD");
    repo.run("git switch -q main");
    repo.write("m.txt", "m\n");
    repo.commit_all("m");
  }
};

TEST(PlanPick, CurrentBranchWholeCommitAndRun) {
  Feature f;
  f.repo.write("x.txt", "dirty\n");
  f.repo.write("y.txt", "dirty\n");
  auto plan = plan_git_op(f.repo.path(), pick_op(f.commit));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // The helper places its text straight after the git command, so the "--short" option can travel
  // in front of the hash.
  const std::string short_form = rev(f.repo, "--short " + f.commit);
  EXPECT_EQ(plan->title, "Copy a commit onto main");
  EXPECT_EQ(plan->sub, short_form + " \u00b7 feature work");
  EXPECT_EQ(plan->route, (PlanRoute{short_form, "main", "onto"}));
  EXPECT_EQ(plan->files_label, "Files to bring \u00b7 2 of 2");
  EXPECT_TRUE(plan->checkable);
  // The two -m options of the setup become subject and body, with a blank line between them.
  EXPECT_EQ(plan->message, "feature work\n\nbody");
  EXPECT_EQ(plan->command, "git cherry-pick " + short_form);
  EXPECT_EQ(step_texts(*plan), (std::vector<std::string>{
                                   "ok: A new commit with the same changes lands on top of main",
                                   "info: The original stays where it is",
                                   "ok: No conflicts in a dry run",
                                   "info: Your 2 uncommitted files are set aside first and put back after",
                                   "info: Nothing is pushed",
                               }));
  // Taken with both untracked files present, so the comparison after the undo also proves that
  // they survive the run and its reversal.
  const auto before = snapshot(f.repo.dir);
  Op op = pick_op(f.commit);
  op.message = "feature work, copied";
  // Ties the run to this preview: git_run refuses if HEAD is no longer the commit the plan was
  // made for.
  op.expect = plan->head;
  auto run = git_run(f.repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Copied " + short_form + " onto main");
  EXPECT_EQ(run->warning, std::nullopt);
  // Only the message was edited. The author, e-mail and raw date, including its -0700 offset, must
  // still be those of the original commit.
  EXPECT_EQ(f.repo.run("git log -1 --format='%s|%an|%ae|%ad' --date=raw"), "feature work, copied|Zoe Q|zoe@example.com|1500000000 -0700\n");
  EXPECT_EQ(f.repo.run("git status --porcelain"), "?? x.txt\n?? y.txt\n");
  // An empty stash list shows that nothing set aside for the run was left behind, while the status
  // above shows that both files came back.
  EXPECT_EQ(f.repo.run("git stash list"), "");
  ASSERT_TRUE(run->undo.has_value());
  EXPECT_EQ(run->undo->kind, "keep");
  EXPECT_EQ(git_undo(f.repo.path(), *run->undo), std::string(kUndone));
  EXPECT_EQ(snapshot(f.repo.dir), before);
}

TEST(PlanPick, LeavingFilesOut) {
  Feature f;
  Op op = pick_op(f.commit);
  op.files = std::vector<std::string>{"n.txt"};
  auto plan = plan_git_op(f.repo.path(), op);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const std::string short_form = rev(f.repo, "--short " + f.commit);
  EXPECT_EQ(plan->files_label, "Files to bring \u00b7 1 of 2");
  // The -n form applies the changes without committing, the checkout puts a.txt back to its state
  // in HEAD, and commit -C reuses the original message and author.
  EXPECT_EQ(plan->command, "git cherry-pick -n " + short_form + " && git checkout HEAD -- a.txt && git commit -C " + short_form);
  EXPECT_EQ(step_texts(*plan)[2], "info: Only 1 of its 2 files come along");
  auto run = git_run(f.repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(f.repo.run("git show --name-only --format=%an HEAD"), "Zoe Q\n\nn.txt\n");
  EXPECT_EQ(f.repo.run("git status --porcelain"), "");
  // A partial copy makes its commit separately from the pick, so this checks that git is not left
  // believing a cherry-pick is still under way.
  EXPECT_EQ(operation_in_progress(f.repo.path()), std::nullopt);

  // An empty list is not the same as an unset one. Here it blocks the plan, where an unset list
  // would bring the whole commit.
  op.files = std::vector<std::string>{};
  auto empty = plan_git_op(f.repo.path(), op);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->blocked);
  EXPECT_EQ(step_texts(*empty).back(), "warn: Tick at least one file");
}

TEST(PlanPick, ConflictLeftOutIsCommittedWithoutAWaitingPick) {
  Feature f;
  // main and the commit now each add a different second line after "one" in a.txt. The new file
  // n.txt stays free of conflicts, so leaving out a.txt removes the only clash.
  f.repo.write("a.txt", "one\nmain side\n");
  f.repo.commit_all("clash");
  // With every file ticked the conflict stops the copy where the user resolves it.
  auto whole = plan_git_op(f.repo.path(), pick_op(f.commit));
  EXPECT_EQ(whole->conflicts, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(whole->go, "Start, then resolve 1 file");
  // Ticking only the other file goes through, and nothing waits afterwards.
  Op op = pick_op(f.commit);
  op.files = std::vector<std::string>{"n.txt"};
  auto plan = plan_git_op(f.repo.path(), op);
  EXPECT_FALSE(plan->blocked) << step_texts(*plan).back();
  auto run = git_run(f.repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(operation_in_progress(f.repo.path()), std::nullopt);
  EXPECT_EQ(f.repo.run("git status --porcelain"), "");
  EXPECT_EQ(f.repo.run("git show --name-only --format= HEAD"), "n.txt\n");
  // A conflicting ticked file with another left out is refused.
  f.repo.run("git reset -q --hard HEAD~1");
  // Resolving by hand and leaving files out cannot be combined: the same conflict that merely
  // pauses a whole copy blocks a partial one.
  op.files = std::vector<std::string>{"a.txt"};
  auto refused = plan_git_op(f.repo.path(), op);
  EXPECT_TRUE(refused->blocked);
  EXPECT_EQ(step_texts(*refused).back(),
            "stop: a.txt changed on both sides. Untick it to leave it out, or bring the whole commit and resolve it");
  // The whole commit stops at the conflict.
  auto stopped = git_run(f.repo.path(), pick_op(f.commit));
  // Stopping at a conflict is a result with the state "stopped", not an error, because the user
  // can continue from there.
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(stopped->state, "stopped");
  EXPECT_EQ(stopped->text, "Copying the commit stopped at a.txt. Resolve it, then continue");
}

TEST(PlanPick, RefusalsWithTheirTexts) {
  Feature f;
  f.repo.run("git merge -q --no-ff -m merged feature");
  const std::string merge = rev(f.repo, "HEAD");
  // main~1 follows the first parent of the merge, which is the commit m. Picking onto it gives
  // twin the same change under another hash, which separates "has the same change" from "has this
  // commit" in the rows below.
  f.repo.run("git switch -q -c twin main~1 && git cherry-pick " + f.commit + " >/dev/null && git switch -q main");
  // HEAD~1 is m again, so busy already contains the commit that its row asks to copy. The expected
  // answer is still the worktree stop, which therefore takes precedence.
  f.repo.run("git worktree add -q ../wt -b busy HEAD~1");
  struct Row {
    std::string hash, into, step;
  };
  // Two steps back along first parents lie m and then "first", the commit without a parent. twin
  // contains it as well, yet the expected reason is that it is the first commit.
  const std::string root = rev(f.repo, "main~2");
  std::vector<Row> rows = {
      {f.commit, "", "ok: main already has this commit. Nothing to do"},
      {merge, "", "info: Copying a merge commit is not offered. Merge its branch instead"},
      {merge, "twin", "info: Copying a merge commit is not offered. Merge its branch instead"},
      {root, "twin", "info: The first commit of a repo is not copied to another branch"},
      {f.commit, "twin", "ok: twin already has the same change. Nothing to do"},
      {f.commit, "feature", "ok: feature already has this commit. Nothing to do"},
      {rev(f.repo, "main~1"), "busy", "stop: busy is checked out in another worktree (" +
                                          (f.repo.home.root() / "wt").string() + "). Work on it there"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    auto plan = plan_git_op(f.repo.path(), pick_op(row.hash, row.into));
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_TRUE(plan->blocked);
    EXPECT_EQ(step_texts(*plan).back(), row.step);
  }
  // A missing target branch is an error, while the rows above give a plan that is blocked with a
  // reason.
  EXPECT_EQ(plan_git_op(f.repo.path(), pick_op(f.commit, "nope")),
            std::unexpected(std::string("The branch nope no longer exists")));
}

TEST(PlanPick, OtherBranchKeepsTheFolderAndTheAuthor) {
  Feature f;
  f.repo.write("dirty.txt", "dirty\n");
  const std::string tip = rev(f.repo, "feature");
  const std::string m = rev(f.repo, "main");
  Op op = pick_op(m, "feature");
  auto plan = plan_git_op(f.repo.path(), op);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const std::string short_form = rev(f.repo, "--short " + m);
  EXPECT_EQ(plan->title, "Copy a commit onto feature");
  // Files can be ticked only for a copy onto the current branch. The label therefore shows a plain
  // change count instead of "Files to bring": m.txt adds one line.
  EXPECT_FALSE(plan->checkable);
  EXPECT_EQ(plan->files_label, "1 file change \u00b7 +1 \u22120");
  // The shown command returns with "git switch -", which goes to whatever was checked out before.
  // The run itself has to leave the folder alone, as the snapshots below check.
  EXPECT_EQ(plan->command, "git switch feature && git cherry-pick " + short_form + " && git switch -");
  EXPECT_EQ(step_texts(*plan)[2], "ok: Without leaving main: your folder and uncommitted files are not touched");
  const auto before = snapshot(f.repo.dir);
  auto run = git_run(f.repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  auto after = snapshot(f.repo.dir);
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.index, before.index);
  EXPECT_EQ(after.head, before.head);
  // The copy keeps the author name, e-mail and date of the original, on the old tip.
  EXPECT_EQ(f.repo.run("git log -1 --format='%s|%an|%ae|%ad' --date=raw feature"),
            f.repo.run("git log -1 --format='%s|%an|%ae|%ad' --date=raw " + m));
  // The old tip must be the only parent, so the copy extends feature and brings no history from
  // main along.
  EXPECT_EQ(f.repo.run("git log -1 --format=%P feature"), tip + "\n");
  EXPECT_EQ(f.repo.run("git reflog -1 --format=%gs feature"), "Harborkit: copy " + short_form + " onto feature\n");
  ASSERT_TRUE(run->undo.has_value());
  EXPECT_EQ(*run->undo, (Undo{"ref", "feature", tip, rev(f.repo, "feature")}));
  EXPECT_EQ(git_undo(f.repo.path(), *run->undo), std::string(kUndone));
  EXPECT_EQ(snapshot(f.repo.dir), before);
}

}  // namespace
}  // namespace hk::gitops

namespace hk::gitops {
namespace {

// Puts a git in front of the real one that fails every run of one subcommand.
class FailingGit {
 public:
  // The script compares all its arguments with the subcommand, so options in front of it do not
  // matter. On a match it exits with 129, git's own code for wrong usage; otherwise exec hands the
  // unchanged arguments to the real git. The subcommand is pasted between single quotes and must
  // not contain one.
  FailingGit(const hk::testing::TempHome& home, const std::string& subcommand) : dir_(home.root() / "failing-bin") {
    std::filesystem::create_directories(dir_);
    hk::testing::write_text(dir_ / "git", "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = '" + subcommand +
                                              "' ] && { echo 'usage: no such thing' >&2; exit 129; }; done\n"
                                              "exec /usr/bin/git \"$@\"\n");
    // The script has to be executable, or a search along the path would pass over it.
    std::filesystem::permissions(dir_ / "git", std::filesystem::perms::owner_all);
    // The new directory comes first, so its git is found before the real one.
    set_path(dir_.string() + ":/usr/local/bin:/usr/bin:/bin");
  }
  // Sets a fixed path, not the one found at construction. An instance must be declared after the
  // home it uses, so that the path is restored before that directory goes away.
  ~FailingGit() { set_path("/usr/local/bin:/usr/bin:/bin"); }
  // Copying is ruled out because the destructor of a copy would restore the path while the
  // original is still in use.
  FailingGit(const FailingGit&) = delete;
  FailingGit& operator=(const FailingGit&) = delete;

 private:
  // Replaces the cached path first and only then drops the remembered git, so the next lookup
  // works with the new path.
  static void set_path(const std::string& path) {
    *lock_shell_path_cache() = ShellPathCache{true, path};
    forget_git_path();
  }
  std::filesystem::path dir_;
};

TEST(PlanPick, AnOtherBranchCopyWithoutADryRunIsBlocked) {
  Feature f;
  // The hash is read before the replacement git is put in place.
  const std::string m = rev(f.repo, "main");
  // git merge-tree can merge without a working folder, and the dry run relies on it. Failing only
  // this subcommand leaves the rest of git working.
  FailingGit no_merge_tree(f.repo.home, "merge-tree");
  auto plan = plan_git_op(f.repo.path(), pick_op(m, "feature"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // Another branch has no folder where a surprise conflict could be resolved, so an unknown result
  // counts as a stop. On the current branch the same text is only a warning.
  EXPECT_TRUE(plan->blocked);
  EXPECT_EQ(step_texts(*plan).back(), "stop: Could not check for conflicts with this version of git");
  // Onto the current branch git's own pick still runs, with the note as a warning.
  f.repo.run("git switch -q feature");
  auto here = plan_git_op(f.repo.path(), pick_op(m));
  EXPECT_FALSE(here->blocked);
  EXPECT_EQ(step_texts(*here)[2], "warn: Could not check for conflicts with this version of git");
}

TEST(PlanPick, AMessageThatCannotBeUsedIsAWarning) {
  Feature f;
  // A hook that turns the edited message down: the copy stays with its own message.
  f.repo.write(".git/hooks/commit-msg", "#!/bin/sh\ngrep -q rejected \"$1\" && exit 1\nexit 0\n");
  // Git ignores a hook that is not executable, and the edited message would then be accepted.
  f.repo.run("chmod +x .git/hooks/commit-msg");
  Op op = pick_op(f.commit);
  op.message = "rejected message";
  auto run = git_run(f.repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  // The edited message is applied by amending a copy that already exists. When the amend fails,
  // the run still counts as done, and the failure is reported only in the warning.
  EXPECT_EQ(run->state, "done");
  ASSERT_TRUE(run->warning.has_value());
  EXPECT_TRUE(run->warning->starts_with("Could not use your message: git commit --amend failed")) << *run->warning;
  EXPECT_EQ(f.repo.run("git log -1 --format=%s"), "feature work\n");
}

}  // namespace
}  // namespace hk::gitops
