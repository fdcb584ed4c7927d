/*
 * Checks reordering and squashing of commits against real throwaway repositories. Most tests build
 * a small history, ask plan_git_op for a preview, and compare its steps, blocked flag and
 * conflicts with fixed texts; where the plan goes through, git_run carries out the same op and the
 * log, trees and undo are read back. Commits are named by hashes read before the rewrite, because
 * the rewrite gives new hashes to what it touches. The helpers at the top give each commit its own
 * file, author and date, so a lost author or a wrong order shows up in the log.
 */
#include "gitops/rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gitops/history_moves.h"
#include "gitops/plan.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRecorder;
using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;
using hk::testing::rev;
using hk::testing::snapshot;

// Commits c1..cn on main, each adding its own file, each with its own author and date.
void add_commits(const GitRepo& repo, int from, int to) {
  // The date is built by joining text: for i = 3, "1600000" and "103" give 1600000103. The odd
  // +0530 zone is there so that a rewrite which kept the moment but dropped the zone would still
  // fail the comparison.
  for (int i = from; i <= to; ++i) {
    repo.write("c" + std::to_string(i) + ".txt", std::to_string(i) + "\n");
    repo.run("git add -A && GIT_AUTHOR_NAME='Ann " + std::to_string(i) + "' GIT_AUTHOR_EMAIL=ann" + std::to_string(i) +
             "@example.com GIT_AUTHOR_DATE='1600000" + std::to_string(100 + i) + " +0530' git commit -q -m 'c" +
             std::to_string(i) + "'");
  }
}

// Leaves expect empty, so the op is not tied to a particular head; a test that wants that sets the
// field afterwards. Squash tests leave mode at its default, while move tests pass "above" or
// "below".
Op history_op(const std::string& kind, const std::string& hash, const std::string& to, const std::string& mode = "") {
  Op op;
  op.kind = kind;
  op.hash = hash;
  op.to = to;
  op.mode = mode;
  return op;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string first_line_of(const std::string& text) { return text.substr(0, text.find('\n')); }

// A refusal is expected as the last step of a plan, so this is what most checks compare. A plan
// without steps gives an empty string, which makes the comparison fail instead of reading past an
// empty vector.
std::string last_step(const GitPlan& plan) { return plan.steps.empty() ? "" : plan.steps.back().kind + ": " + plan.steps.back().text; }

TEST(ReorderCommits, PutsTheCommitNextToTheTarget) {
  // The list runs from oldest to newest, so "above" means a later index. Moving d above a gives a,
  // d, b, c, although d ends up behind a in the vector.
  const std::vector<std::string> commits = {"a", "b", "c", "d"};
  struct Row {
    std::string moved, target;
    bool above;
    std::vector<std::string> order;
  };
  // The last two rows are the edge cases: b is already above a, so nothing changes, and the
  // unknown target x sends the moved commit to the front instead of dropping it.
  for (const auto& row : std::vector<Row>{{"d", "a", true, {"a", "d", "b", "c"}},
                                          {"d", "a", false, {"d", "a", "b", "c"}},
                                          {"a", "d", true, {"b", "c", "d", "a"}},
                                          {"b", "a", true, {"a", "b", "c", "d"}},
                                          {"b", "x", false, {"b", "a", "c", "d"}}}) {
    SCOPED_TRACE(row.moved + (row.above ? " above " : " below ") + row.target);
    EXPECT_EQ(reorder_commits(commits, row.moved, row.target, row.above), row.order);
  }
}

TEST(CheckRewrite, EveryRefusalWithItsText) {
  RepoWithRemote r;  // "first" is on origin/main
  GitRepo& repo = r.repo;
  add_commits(repo, 1, 3);
  // Read now, while main is a straight line of first, c1, c2, c3. The merge, resets and branch
  // switches below change what HEAD~n means, but these hashes stay valid.
  const std::string first = rev(repo, "HEAD~3"), c1 = rev(repo, "HEAD~2"), c2 = rev(repo, "HEAD~1"), c3 = rev(repo, "HEAD");
  // The branch starts at c1 and gets one commit of its own, so its tip is a real commit that main
  // does not contain. The same branch is merged further down.
  repo.run("git switch -q -c other HEAD~2 && echo o > o.txt && git add o.txt && git commit -q -m o && git switch -q main");
  const std::string elsewhere = rev(repo, "other");
  struct Row {
    std::string kind, hash, to, step;
  };
  // The same-commit row ends in an "info" step and the other two in a "stop" step, yet all three
  // plans must be blocked. Callers therefore can't tell a refusal from the step kind alone.
  std::vector<Row> rows = {
      {"squash", c3, c3, "info: That is the same commit"},
      {"move", c3, elsewhere, "stop: Both commits have to be on your branch"},
      {"move", c3, first, "stop: " + rev(repo, "HEAD~3").substr(0, 7) +
                              " is already on a remote. Changing it would need a force push, so it is not offered"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    auto plan = plan_git_op(repo.path(), history_op(row.kind, row.hash, row.to));
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_TRUE(plan->blocked);
    EXPECT_EQ(last_step(*plan), row.step);
  }

  // A merge in between.
  repo.run("git merge -q --no-ff -m merged other");
  // Puts c4 on top of the merge, so the stretch from HEAD down to c2 has to cross the merge
  // commit. The reset after the check removes both, which makes c3 the tip again for the next
  // case.
  add_commits(repo, 4, 4);
  auto merged = plan_git_op(repo.path(), history_op("move", rev(repo, "HEAD"), c2));
  EXPECT_EQ(last_step(*merged), "stop: There is a merge commit in between, so this part of the history stays as it is");
  repo.run("git reset -q --hard " + c3);

  // A detached HEAD.
  repo.run("git switch -q --detach HEAD");
  // c3 and c2 are neighbours and not pushed, so the missing branch is the only reason left to
  // refuse.
  auto detached = plan_git_op(repo.path(), history_op("squash", c3, c2));
  EXPECT_EQ(last_step(*detached), "stop: You are not on a branch. Switch to one first");
  repo.run("git switch -q main");

  // The root commit as the lowest one, in a repository without a remote.
  GitRepo fresh;
  // Two commits make HEAD~1 the root. It has no parent for a rewritten stretch to sit on, so the
  // squash is refused with a plan that explains it.
  add_commits(fresh, 1, 2);
  auto root = plan_git_op(fresh.path(), history_op("squash", rev(fresh, "HEAD"), rev(fresh, "HEAD~1")));
  EXPECT_EQ(last_step(*root), "info: The first commit of a repo stays where it is");
  // c1 comes from the other repository. This one has a commit with the same subject, but its hash
  // differs because its parent differs. An unknown hash is an error of the call itself, not a
  // blocked plan.
  auto squash = plan_git_op(fresh.path(), history_op("squash", rev(fresh, "HEAD"), c1));
  ASSERT_FALSE(squash.has_value());
  EXPECT_EQ(squash.error(), "Commit " + c1 + " no longer exists");
  (void)c2;
}

TEST(CheckRewrite, TwoHundredCommitsAndNoMore) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("root");
  // 201 commits above the root, made quickly with fast-import's sibling: one commit-tree chain.
  repo.run("p=$(git rev-parse HEAD); t=$(git rev-parse HEAD^{tree}); for i in $(seq 1 201); do "
           "p=$(git commit-tree $t -p $p -m c$i); done; git update-ref refs/heads/main $p");
  // The branch was moved without a checkout. That leaves no stray changes, because the new commits
  // all reuse the tree of the root commit.
  const std::string head = rev(repo, "HEAD");
  // HEAD~199 is the 200th commit of the stretch: accepted. HEAD~200 is one too far.
  auto fits = plan_git_op(repo.path(), history_op("move", head, rev(repo, "HEAD~199"), "below"));
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_FALSE(fits->blocked) << last_step(*fits);
  EXPECT_EQ(fits->commits.size(), 200u);
  // Main holds 202 commits, so HEAD~201 is the root and HEAD~200 still has a parent. The refusal
  // here can only come from the limit, not from the rule about the first commit.
  auto too_far = plan_git_op(repo.path(), history_op("move", head, rev(repo, "HEAD~200"), "below"));
  EXPECT_EQ(last_step(*too_far), "stop: That is more than 200 commits back. Use Terminal for that");
}

TEST(PlanMove, PreviewRunKeepsAuthorsAndUndo) {
  GitRepo repo;
  add_commits(repo, 1, 4);
  // Left uncommitted on purpose: a move must work with a dirty folder and leave this file alone.
  repo.write("dirty.txt", "uncommitted\n");
  const std::string c2 = rev(repo, "HEAD~2"), c4 = rev(repo, "HEAD");
  // Created after the setup, and its counts are read right after planning, so the git calls of the
  // later checks do not add to them.
  GitRecorder recorder(repo.home);
  auto plan = plan_git_op(repo.path(), history_op("move", c4, c2, "below"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // One walk, one read of the file changes: a handful of git runs, whatever the length.
  EXPECT_LT(recorder.runs().size(), 20u);
  EXPECT_LE(recorder.count("--literal-pathspecs log "), 3u);
  // A preview must not write new commits; it only works out what the run would do.
  EXPECT_EQ(recorder.count("commit-tree"), 0u);
  EXPECT_EQ(plan->title, "Move a commit");
  EXPECT_EQ(plan->sub, rev(repo, "--short HEAD") + " \u00b7 c4");
  EXPECT_EQ(plan->route, (PlanRoute{rev(repo, "--short HEAD"), rev(repo, "--short HEAD~2"), "below"}));
  EXPECT_EQ(plan->commits_label, "The new order");
  std::vector<std::string> subjects;
  for (const auto& c : plan->commits) subjects.push_back(c.subject + " by " + c.author);
  // Newest first, and only the stretch that is rewritten. c4 lands below c2, so c1 keeps its place
  // and its hash and is not listed.
  EXPECT_EQ(subjects, (std::vector<std::string>{"c3 by Ann 3", "c2 by Ann 2", "c4 by Ann 4"}));
  // The rebase base is HEAD~3, the parent of the lowest commit in the stretch, because rebase
  // leaves the commit it is given untouched.
  EXPECT_EQ(plan->command, "git rebase -i " + rev(repo, "--short HEAD~3") + "   # move the line of " + rev(repo, "--short HEAD"));
  EXPECT_EQ(plan->go, "Move commit");
  std::vector<std::string> steps;
  for (const auto& s : plan->steps) steps.push_back(s.kind + ": " + s.text);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "ok: " + rev(repo, "--short HEAD") + " moves right below " + rev(repo, "--short HEAD~2"),
                       "info: 3 commits get new hashes. The changes stay the same",
                       "ok: No conflicts in a dry run",
                       "ok: Your files and uncommitted changes are not touched",
                       "ok: They are not pushed yet, so nothing else changes",
                   }));

  // Taken before the run and used twice: after the move only files and index must match, since the
  // branch has moved, and after the undo the whole snapshot must match.
  const auto before = snapshot(repo.dir);
  Op op = history_op("move", c4, c2, "below");
  // Hands the head seen by the preview to the run, as a caller does that shows the plan first and
  // runs it later.
  op.expect = plan->head;
  auto run = git_run(repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->text, "Moved " + plan->route->a + " below " + plan->route->b);
  EXPECT_EQ(repo.run("git log --format='%s|%an|%ae|%ad' --date=raw"),
            "c3|Ann 3|ann3@example.com|1600000103 +0530\nc2|Ann 2|ann2@example.com|1600000102 +0530\n"
            "c4|Ann 4|ann4@example.com|1600000104 +0530\nc1|Ann 1|ann1@example.com|1600000101 +0530\n");
  EXPECT_EQ(repo.run("git reflog -1 --format=%gs main"), "Harborkit: rewrite\n");
  // Nothing may stay behind under the program's own ref namespace once the move is done.
  EXPECT_EQ(repo.run("git for-each-ref --format='%(refname)' refs/harborkit"), "");
  auto after = snapshot(repo.dir);
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.index, before.index);
  ASSERT_TRUE(run->undo.has_value());
  EXPECT_EQ(run->undo->kind, "keep");
  // c4 was the tip of main before the move, so its hash is where the undo has to bring the branch
  // back to.
  EXPECT_EQ(run->undo->before, c4);
  EXPECT_EQ(git_undo(repo.path(), *run->undo), std::string(kUndone));
  EXPECT_EQ(snapshot(repo.dir), before);
}

TEST(PlanMove, SameLinesAndAlreadyThere) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit_all("base");
  repo.write("f.txt", "two\n");
  repo.commit_all("second");
  repo.write("f.txt", "three\n");
  repo.commit_all("third");
  repo.write("g.txt", "g\n");
  repo.commit_all("fourth");
  const std::string second = rev(repo, "HEAD~2"), third = rev(repo, "HEAD~1"), fourth = rev(repo, "HEAD");
  auto there = plan_git_op(repo.path(), history_op("move", third, second, "above"));
  EXPECT_EQ(last_step(*there), "ok: It is already there. Nothing to do");
  // Below second, the change from "two" to "three" would have to apply to a file that still says
  // "one", which is a conflict on f.txt.
  auto clash = plan_git_op(repo.path(), history_op("move", third, second, "below"));
  ASSERT_TRUE(clash.has_value()) << clash.error();
  EXPECT_TRUE(clash->blocked);
  EXPECT_EQ(clash->conflicts, std::vector<std::string>{"f.txt"});
  EXPECT_EQ(last_step(*clash), "stop: These commits change the same lines in f.txt, so their order can't be changed here");
  // Calls the move directly, without the plan in front of it. It has to find the clash by itself
  // and return its own, shorter text, because a caller may reach it without a preview.
  EXPECT_EQ(run_move(*head_state(repo.path()), history_op("move", third, second, "below")),
            std::unexpected(std::string("f.txt changed in both, so the order stays")));
  // A move past a commit of another file needs no merge.
  auto fine = plan_git_op(repo.path(), history_op("move", fourth, third, "below"));
  EXPECT_FALSE(fine->blocked) << last_step(*fine);
}

TEST(PlanMove, ChangesToOneFileInOtherLinesAreMerged) {
  GitRepo repo;
  repo.write("f.txt", hk::testing::numbered_lines(1, 10));
  repo.commit_all("base");
  repo.write("f.txt", "top\n" + hk::testing::numbered_lines(2, 10));
  repo.run("git add -A && GIT_AUTHOR_NAME='Top Author' git commit -q -m top");
  // The first commit replaced the first line and this one replaces the last. The lines between
  // them are the same in both, so the two changes can be merged in either order.
  repo.write("f.txt", "top\n" + hk::testing::numbered_lines(2, 9) + "bottom\n");
  repo.run("git add -A && GIT_AUTHOR_NAME='Bottom Author' git commit -q -m bottom");
  const std::string top = rev(repo, "HEAD~1"), bottom = rev(repo, "HEAD");
  auto plan = plan_git_op(repo.path(), history_op("move", bottom, top, "below"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_FALSE(plan->blocked) << last_step(*plan);
  auto run = git_run(repo.path(), history_op("move", bottom, top, "below"));
  ASSERT_TRUE(run.has_value()) << run.error();
  // The author of the base commit comes from the fixture, so it is read from the repository
  // instead of being written out here.
  EXPECT_EQ(repo.run("git log --format='%s|%an'"), "top|Top Author\nbottom|Bottom Author\nbase|" +
                                                      first_line_of(repo.run("git log -1 --format=%an HEAD~2")) + "\n");
  // HEAD~1 is now the bottom commit without the top change below it. This content existed in no
  // earlier commit, so it shows that the file was really merged and not copied from an old tree.
  EXPECT_EQ(repo.run("git show HEAD~1:f.txt"), hk::testing::numbered_lines(1, 9) + "bottom\n");
  // Swapping two commits changes the state between them but not the end result, so the tip must
  // have the same tree as before.
  EXPECT_EQ(rev(repo, "HEAD^{tree}"), rev(repo, bottom + "^{tree}"));
}

TEST(PlanMove, AFileNameThatIsNotUtf8KeepsItsBytes) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  // Octal 351 is a lone byte E9, which is not valid UTF-8. The doubled backslash leaves it to the
  // shell's printf to produce the byte.
  repo.run("printf 'latin\\n' > \"$(printf 'caf\\351.txt')\" && git add -A && git commit -q -m latin");
  repo.write("b.txt", "b\n");
  repo.commit_all("plain");
  const std::string latin = rev(repo, "HEAD~1"), plain = rev(repo, "HEAD");
  auto run = git_run(repo.path(), history_op("move", plain, latin, "below"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(repo.run("git log --format=%s"), "latin\nplain\nbase\n");
  // File names are part of a tree object, so equal tree hashes prove that the name went through
  // the rewrite byte for byte.
  EXPECT_EQ(rev(repo, "HEAD^{tree}"), rev(repo, plain + "^{tree}"));
}

TEST(PlanSquash, FoldsNeighboursKeepingTheLowerAuthor) {
  GitRepo repo;
  add_commits(repo, 1, 5);
  const std::string c2 = rev(repo, "HEAD~3"), c3 = rev(repo, "HEAD~2"), c5 = rev(repo, "HEAD");
  struct Row {
    std::string hash, to, step;
  };
  // The first two rows name the lower commit as the one to fold, and the plan still folds the
  // upper into the lower, so argument order does not matter. The last row pairs c2 with c4, which
  // have c3 between them.
  for (const auto& row : std::vector<Row>{
           {c2, c3, "info: The 2 commits above them get new hashes. The changes stay the same"},
           {rev(repo, "HEAD~1"), c5, "ok: " + rev(repo, "--short HEAD") + " is folded into " + rev(repo, "--short HEAD~1") + ": one commit with both changes"},
           {c2, rev(repo, "HEAD~1"), "info: Only two commits that sit next to each other can be squashed. Move one next to the other first"}}) {
    SCOPED_TRACE(row.step);
    auto plan = plan_git_op(repo.path(), history_op("squash", row.hash, row.to));
    ASSERT_TRUE(plan.has_value()) << plan.error();
    // Searches all steps, because the expected text is not the last one in every plan.
    EXPECT_TRUE(std::ranges::any_of(plan->steps, [&](const PlanStep& s) { return s.kind + ": " + s.text == row.step; }));
  }
  auto plan = plan_git_op(repo.path(), history_op("squash", c3, c2));
  // The suggested message joins both, the older first, with an empty line between.
  EXPECT_EQ(plan->message, "c2\n\nc3");
  EXPECT_EQ(plan->files_label, "2 files change \u00b7 +2 \u22120");
  EXPECT_EQ(plan->command, "git rebase -i " + rev(repo, "--short HEAD~4") + "   # mark " + rev(repo, "--short HEAD~2") + " as squash");
  Op op = history_op("squash", c3, c2);
  // A message of spaces counts as empty. The refusal must come before any rewrite, because the
  // next run uses the same hashes again.
  op.message = "  ";
  EXPECT_EQ(git_run(repo.path(), op), std::unexpected(std::string("Write a message first")));
  op.message = "both\n\nin one";
  auto run = git_run(repo.path(), op);
  ASSERT_TRUE(run.has_value()) << run.error();
  // Five commits became four. The folded commit keeps the author and date of c2, the lower one,
  // and c4 and c5 keep theirs although they have new hashes.
  EXPECT_EQ(repo.run("git log --format='%s|%an|%ad' --date=raw"),
            "c5|Ann 5|1600000105 +0530\nc4|Ann 4|1600000104 +0530\nboth|Ann 2|1600000102 +0530\n"
            "c1|Ann 1|1600000101 +0530\n");
  EXPECT_EQ(repo.run("git log -1 --format=%B HEAD~2"), "both\n\nin one\n\n");
  EXPECT_EQ(repo.run("git diff --name-only HEAD~3 HEAD~2"), "c2.txt\nc3.txt\n");
}

}  // namespace
}  // namespace hk::gitops
