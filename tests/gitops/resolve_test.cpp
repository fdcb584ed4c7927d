/*
 * Follows an operation that stopped on a conflict through to its end. git_run starts it, setting
 * uncommitted changes aside first; the test then edits the conflicted files as a user would, and
 * git_resolve is called with "abort" or "continue". What waits is read from the repository itself,
 * so the two calls share nothing but the folder. The tests check the messages as well as what is
 * left behind: commits, index, files and the stash entry, which must be gone once everything is
 * finished.
 */
#include "gitops/resolve.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "gitops/plan.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::snapshot;

// The mode is left at its default, which merges; the rebase test sets it afterwards.
Op merge_op(const std::string& from, const std::string& into) {
  Op op;
  op.kind = "merge";
  op.from = from;
  op.into = into;
  return op;
}

// main and feature both change a.txt; feature also adds f.txt. Uncommitted: a staged new
// file, an edit of m.txt and an untracked file, all set aside by a merge into main.
struct Clashing {
  // The uncommitted changes are made last, after the final commit on main, so they stay out of the
  // history. None of the three files is touched by feature's commit, so they can go back without a
  // clash and a.txt stays the only conflict.
  GitRepo repo;
  Clashing() {
    repo.write("a.txt", "base\n");
    repo.write("m.txt", "m\n");
    repo.commit_all("first");
    repo.run("git switch -q -c feature");
    repo.write("a.txt", "feature\n");
    repo.write("f.txt", "f\n");
    repo.commit_all("feature");
    repo.run("git switch -q main");
    repo.write("a.txt", "main\n");
    repo.commit_all("main");
    repo.write("staged.txt", "staged\n");
    repo.run("git add staged.txt");
    repo.write("m.txt", "m edited\n");
    repo.write("untracked.txt", "u\n");
  }
};

TEST(GitResolve, AbortPutsEverythingBack) {
  Clashing c;
  // Taken before the operation starts, so it includes the staged, edited and untracked files that
  // are about to be set aside.
  auto before = snapshot(c.repo.dir);
  auto run = git_run(c.repo.path(), merge_op("feature", "main"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->state, "stopped");
  EXPECT_EQ(run->text, "The merge stopped at a.txt. Resolve it, then continue");
  EXPECT_EQ(run->conflicts, (std::vector<std::string>{"a.txt"}));
  // The changes are still in the stash while the merge waits, so the user is told where they are.
  EXPECT_EQ(run->warning, "Your uncommitted changes are under Set aside");
  // Nothing has been completed yet, so no undo is offered.
  EXPECT_EQ(run->undo, std::nullopt);
  EXPECT_EQ(c.repo.run("git stash list --format=%gs"), "On main: Harborkit: set aside for merging feature\n");

  auto stopped = git_resolve(c.repo.path(), "abort");
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, done_result("Stopped. Everything is as it was", std::nullopt, std::nullopt, std::nullopt));
  // Equality covers the stash ref and the index too: the entry has to be gone and staged.txt has
  // to be staged again, not merely present as a file.
  EXPECT_EQ(snapshot(c.repo.dir), before);
  // The first abort ended the merge, so a second one finds nothing to act on.
  EXPECT_EQ(git_resolve(c.repo.path(), "abort"), std::unexpected(std::string("Nothing is waiting")));
}

TEST(GitResolve, ContinueChecksMarkersFinishesAndBringsChangesBack) {
  Clashing c;
  auto before = snapshot(c.repo.dir);
  ASSERT_EQ(git_run(c.repo.path(), merge_op("feature", "main"))->state, "stopped");
  // Action names are matched exactly, capitals included.
  EXPECT_EQ(git_resolve(c.repo.path(), "Continue"), std::unexpected(std::string("Continue is not an action")));
  // The refusal leaves the merge waiting, and the same call succeeds once the file has been
  // edited.
  EXPECT_EQ(git_resolve(c.repo.path(), "continue"),
            std::unexpected(std::string("a.txt still has conflict markers. Resolve them first")));
  c.repo.write("a.txt", "both\n=======x\n======\n<<<<<<<\n");  // none of these is a marker
  auto done = git_resolve(c.repo.path(), "continue");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->state, "done");
  EXPECT_EQ(done->text, "Done. The conflicts are resolved");
  EXPECT_EQ(done->warning, std::nullopt);
  // Git's output ends with a newline and may show more digits, so it is cut to the length of the
  // hash that was returned.
  EXPECT_EQ(done->hash, c.repo.run("git rev-parse --short HEAD").substr(0, done->hash->size()));
  // %P prints the parent hashes; two words mean two parents.
  EXPECT_EQ(c.repo.run("git log -1 --format=%P | wc -w"), "2\n");  // the merge commit
  EXPECT_EQ(c.repo.run("git log -1 --format=%s"), "Merge branch 'feature' into main\n");
  auto after = snapshot(c.repo.dir);
  for (const auto& path : {"staged.txt", "m.txt", "untracked.txt"}) EXPECT_EQ(after.files[path], before.files[path]);
  // Only staged.txt was staged before. The edit of m.txt must come back as an unstaged change.
  EXPECT_EQ(c.repo.run("git diff --cached --name-only"), "staged.txt\n");
  EXPECT_EQ(c.repo.run("git stash list"), "");
}

TEST(GitResolve, ASetAsideClashEndsInConflictAndContinueEndsIt) {
  GitRepo repo;
  repo.write("a.txt", "base\n");
  repo.commit_all("first");
  repo.run("git switch -q -c feature");
  repo.write("a.txt", "from feature\n");
  repo.commit_all("feature");
  repo.run("git switch -q main");
  // main has no commit of its own since the branch point, so the merge only moves it forward. The
  // clash comes afterwards, when this edit is put back onto feature's version of the same line.
  repo.write("a.txt", "my uncommitted edit\n");
  auto run = git_run(repo.path(), merge_op("feature", "main"));
  ASSERT_TRUE(run.has_value()) << run.error();
  // The operation itself did finish, so the state is "done" and the clash is reported as a
  // warning.
  EXPECT_EQ(run->state, "done");
  EXPECT_EQ(run->text, "main moved forward to feature");
  EXPECT_EQ(run->warning,
            "Your uncommitted changes clashed with what came in. The files with conflicts are marked; the set-aside "
            "copy is kept");
  auto waiting = operation_in_progress(repo.path());
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->kind, "conflict");
  // No merge or rebase is under way, only unmerged files, so git has nothing to abort.
  EXPECT_EQ(git_resolve(repo.path(), "abort"),
            std::unexpected(std::string("This one can't be stopped here. Resolve the files, then continue")));
  repo.write("a.txt", "my uncommitted edit on top of feature\n");
  auto done = git_resolve(repo.path(), "continue");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->text, "Done. The conflicts are resolved");
  EXPECT_EQ(done->warning, std::nullopt);
  // Our entry is dropped rather than put back once more, so nothing waits any longer.
  EXPECT_EQ(repo.run("git stash list"), "");
  EXPECT_EQ(operation_in_progress(repo.path()), std::nullopt);
  // The user's resolved text has to survive the clean-up of the stash entry.
  EXPECT_EQ(hk::testing::read_text(repo.dir / "a.txt"), "my uncommitted edit on top of feature\n");
  EXPECT_EQ(git_resolve(repo.path(), "continue"), std::unexpected(std::string("Nothing is waiting")));
}

TEST(GitResolve, RebaseStopsAgainAtTheNextConflict) {
  GitRepo repo;
  repo.write("a.txt", "base\n");
  repo.write("b.txt", "base\n");
  repo.commit_all("first");
  repo.run("git switch -q -c side");
  repo.write("a.txt", "side\n");
  repo.write("b.txt", "side\n");
  repo.commit_all("side");
  repo.run("git switch -q main");
  // One commit per file makes the rebase meet them one at a time: a.txt and b.txt clash with side,
  // c.txt does not. That gives two stops and then a finish.
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
    repo.write(file, std::string("main ") + file + "\n");
    repo.run(std::string("git add ") + file + " && git commit -q -m " + file);
  }
  // In rebase mode the commits of main are replayed on top of side.
  Op op = merge_op("side", "main");
  op.mode = "rebase";
  auto run = git_run(repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "The rebase stopped at a.txt. Resolve it, then continue");
  repo.write("a.txt", "resolved\n");
  auto again = git_resolve(repo.path(), "continue");
  ASSERT_TRUE(again.has_value()) << again.error();
  // Continuing can itself stop again. That is a normal result with state "stopped", not an error,
  // and the caller has to resolve and continue once more.
  EXPECT_EQ(again->state, "stopped");
  EXPECT_EQ(again->text, "It stopped at b.txt. Resolve it, then continue");
  repo.write("b.txt", "resolved\n");
  auto done = git_resolve(repo.path(), "continue");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->text, "Done. The conflicts are resolved");
  // Newest first: main's three commits now stand on top of side's, in their old order.
  EXPECT_EQ(repo.run("git log --format=%s"), "c.txt\nb.txt\na.txt\nside\nfirst\n");
}

TEST(GitResolve, MarkerLinesAndUnreadableFiles) {
  struct Row {
    std::string line;
    bool marker;
  };
  // The middle marker must be exactly seven equals signs and nothing else. The opening and closing
  // ones need seven characters and a space at the very start of the line; the label after the
  // space may be empty.
  std::vector<Row> rows = {{"=======", true},         {"======= ", false},   {"======", false},
                           {"========", false},       {"<<<<<<<", false},    {"<<<<<<< HEAD", true},
                           {">>>>>>> feature", true}, {"<<<<<<< ", true},    {" <<<<<<< x", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(is_conflict_marker(row.line), row.marker);
  }
  // A conflicted file replaced by a FIFO or deleted is passed over, never read.
  Clashing c;
  ASSERT_EQ(git_run(c.repo.path(), merge_op("feature", "main"))->state, "stopped");
  std::filesystem::remove(c.repo.dir / "a.txt");
  // Opening a FIFO for reading blocks until something writes to it, so reading this one would hang
  // the test.
  ASSERT_EQ(::mkfifo((c.repo.dir / "a.txt").c_str(), 0600), 0);
  auto done = git_resolve(c.repo.path(), "continue");
  // The marker check passes over the FIFO, and it is git add that refuses it. Its two lines of
  // output are joined into one message.
  EXPECT_EQ(done, std::unexpected(std::string("Git add failed: error: a.txt: can only add regular files, symbolic "
                                              "links or git-directories fatal: updating files failed")));
  // A deleted file counts as resolved: the merge finishes and a.txt is no longer in the index.
  std::filesystem::remove(c.repo.dir / "a.txt");
  done = git_resolve(c.repo.path(), "continue");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->text, "Done. The conflicts are resolved");
  EXPECT_EQ(c.repo.run("git ls-files a.txt"), "");
}

}  // namespace
}  // namespace hk::gitops
