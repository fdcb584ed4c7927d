/*
 * Checks how the state of a repository is read: branch, head and uncommitted files, a waiting
 * operation, the other worktrees, and the set-aside stash entry. The situations are produced with
 * real git commands, so the parsing is tested against what git itself writes. Where the format is
 * the point, the raw status output is asserted first and the parsed result after it. Several tests
 * walk one repository through a chain of states, so their steps depend on the order they stand in.
 */
#include "gitops/repo_state.h"

#include <gtest/gtest.h>

#include "gitops/workspace_git.h"
#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using hk::testing::GitRepo;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A repository stopped in a merge of "side" into main with a conflict in "c.txt".
void make_merge_conflict(const GitRepo& repo) {
  // Both branches rewrite the one line of the base, so git can't merge them. The caller's
  // repository must be on main and have no branch called side yet.
  repo.write("c.txt", "base\n");
  repo.commit_all("base");
  repo.run("git switch -q -c side && echo side > c.txt && git commit -q -am side");
  repo.run("git switch -q main && echo main > c.txt && git commit -q -am main");
  // A merge that stops on a conflict exits with an error; "|| true" keeps the command as a whole
  // successful.
  repo.run("git merge -q side || true");
}

TEST(HeadState, NewRepositoryDetachedHeadAndFolderErrors) {
  GitRepo repo;
  repo.write("new file.txt", "x\n");
  auto fresh = head_state(repo.path());
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  EXPECT_EQ(fresh->branch, "main");
  // Before the first commit the branch already has a name but there is no commit, so head is
  // empty. A detached HEAD below is the reverse: a commit and no branch name.
  EXPECT_EQ(fresh->head, "");
  EXPECT_THAT(fresh->dirty, ElementsAre("new file.txt"));

  repo.commit_all("first");
  repo.run("git switch -q --detach HEAD");
  fs::create_directories(repo.dir / "sub");
  // Asked from a subfolder, the state still reports the top of the repository. The empty folder
  // doesn't show as dirty, since git doesn't track folders.
  auto detached = head_state((repo.dir / "sub").string());
  ASSERT_TRUE(detached.has_value());
  EXPECT_EQ(detached->branch, "");
  EXPECT_EQ(detached->head, repo.head());
  EXPECT_EQ(detached->root, repo.path());
  EXPECT_TRUE(detached->dirty.empty());

  // A folder that is gone and a folder outside a repository give different messages.
  EXPECT_EQ(head_state((repo.dir / "gone").string()),
            std::unexpected((repo.dir / "gone").string() + " no longer exists"));
  EXPECT_EQ(head_state(repo.home.home().string()),
            std::unexpected(std::string("This folder is not in a git repository")));
}

// With -z a rename or copy takes two NUL-terminated fields, the new path and then the old one. The
// reader has to consume the second field with the first, or the old path would be taken for an
// entry of its own. The letter can stand in the first column (index) or the second (work tree),
// and both are covered here.
TEST(HeadState, RenamesAndCopiesCountOnceInEitherColumn) {
  // Work-tree column: a rename of an intent-to-add file.
  GitRepo repo;
  repo.write("old.txt", hk::testing::numbered_lines(1, 40));
  repo.commit_all("first");
  // Intent-to-add makes git know the new name without staging its content. The rename then shows
  // only in the work-tree column, as " R".
  repo.run("mv old.txt again.txt && git add -N again.txt");
  auto status = git_output(repo.path(), {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  ASSERT_TRUE(status.has_value());
  // The s suffix builds a std::string that keeps the embedded NULs; a plain literal would end at
  // the first one.
  EXPECT_EQ(*status, " R again.txt\0old.txt\0"s);
  auto state = head_state(repo.path());
  ASSERT_TRUE(state.has_value());
  EXPECT_THAT(state->dirty, ElementsAre("again.txt"));

  // Index column: a staged rename, and a copy shown because the user asks status for copies.
  GitRepo copies;
  copies.write("source.txt", hk::testing::numbered_lines(1, 40));
  copies.write("old name.txt", hk::testing::numbered_lines(50, 90));
  copies.commit_all("first");
  // Git looks for copy sources only among files changed at the same time, so source.txt has to be
  // modified as well for copy.txt to show as C.
  copies.run("git config status.renames copies && cp source.txt copy.txt && echo more >> source.txt");
  copies.run("git add copy.txt source.txt && git mv 'old name.txt' 'new name.txt'");
  auto copied = git_output(copies.path(), {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  ASSERT_TRUE(copied.has_value());
  EXPECT_NE(copied->find("C  copy.txt\0source.txt\0"s), std::string::npos) << *copied;
  EXPECT_NE(copied->find("R  new name.txt\0old name.txt\0"s), std::string::npos) << *copied;
  auto copy_state = head_state(copies.path());
  ASSERT_TRUE(copy_state.has_value());
  // source.txt is here because of its own edit, not as the origin of the copy. "old name.txt" must
  // not appear.
  EXPECT_THAT(copy_state->dirty, UnorderedElementsAre("copy.txt", "new name.txt", "source.txt"));
}

TEST(OperationInProgress, TellsEachWaitingOperation) {
  GitRepo repo;
  hk::testing::TempHome outside;
  // Outside a repository the answer is "nothing waiting", not an error.
  EXPECT_EQ(operation_in_progress(outside.root().string()), std::nullopt);
  make_merge_conflict(repo);
  auto merge = operation_in_progress(repo.path());
  ASSERT_TRUE(merge.has_value());
  EXPECT_EQ(merge->kind, "merge");
  EXPECT_EQ(merge->title, "A merge is waiting for you");
  EXPECT_THAT(merge->conflicts, ElementsAre("c.txt"));
  // From a folder inside the repository the paths are still from its top.
  fs::create_directories(repo.dir / "sub");
  EXPECT_THAT(conflicted_files((repo.dir / "sub").string()), ElementsAre("c.txt"));

  // Unmerged paths with no operation behind them.
  fs::remove(repo.dir / ".git" / "MERGE_HEAD");
  // Without MERGE_HEAD git no longer knows of a merge, but the index still has unmerged entries.
  // These are reported under the general kind "conflict".
  auto bare = operation_in_progress(repo.path());
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->kind, "conflict");
  EXPECT_EQ(bare->title, "Some files have conflicts");
  repo.run("git reset -q --hard");
  EXPECT_EQ(operation_in_progress(repo.path()), std::nullopt);

  // The three commands reuse the main and side commits made above, and each runs into the same
  // line of c.txt. The revert, for example, wants to turn "side" back into "base" but finds
  // "main".
  struct Case {
    const char* command;
    const char* kind;
    const char* title;
  } cases[] = {
      {"git rebase -q side || true", "rebase", "A rebase is waiting for you"},
      {"git cherry-pick side || true", "pick", "Copying a commit is waiting for you"},
      {"git revert --no-edit side || true", "revert", "A revert is waiting for you"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    repo.run(c.command);
    auto waiting = operation_in_progress(repo.path());
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->kind, c.kind);
    EXPECT_EQ(waiting->title, c.title);
    EXPECT_FALSE(waiting->conflicts.empty());
    // Only one of the aborts fits the operation at hand. The others fail quietly, and the
    // semicolons let the line run on to the reset, so the next command starts from a clean tree.
    repo.run(
        "git rebase --abort 2>/dev/null; git cherry-pick --abort 2>/dev/null; git revert --abort 2>/dev/null; "
        "git reset -q --hard");
  }
}

TEST(Worktrees, ListTheOtherWorktreesFromEitherSide) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // The space in the folder name checks that the path is not cut at a blank.
  auto linked = repo.home.root() / "linked tree";
  repo.run("git worktree add -q -b feature '" + linked.string() + "'");
  repo.run("git worktree add -q --detach '" + (repo.home.root() / "detached").string() + "'");
  // The map goes from branch to folder, so the detached worktree has no key and is left out. The
  // worktree being asked from is left out too, which is why main has no entry here but is the only
  // one when asked from the linked folder.
  EXPECT_EQ(list_worktrees(repo.path()), (std::map<std::string, std::string>{{"feature", linked.string()}}));
  EXPECT_EQ(worktree_of_branch(repo.path(), "feature"), linked.string());
  EXPECT_EQ(worktree_of_branch(repo.path(), "main"), std::nullopt);
  EXPECT_EQ(list_worktrees(linked.string()), (std::map<std::string, std::string>{{"main", repo.path()}}));
}

TEST(RestoreSetAside, PutsBackOnlyOurNewestEntry) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // No value means there is nothing to tell the user. It covers both "nothing to restore" and
  // "restored"; only a problem returns text.
  EXPECT_EQ(restore_set_aside(repo.path()), std::nullopt);

  // Our entry is older than the user's own: nothing is popped.
  repo.write("a.txt", "ours\n");
  repo.run("git stash push -q -m 'Harborkit: set aside for a merge'");
  repo.write("a.txt", "theirs\n");
  repo.run("git stash push -q -m 'my own work'");
  // Only the newest stash entry is looked at, and its message decides whether it is ours. Popping
  // past the user's entry would bring back the wrong work.
  EXPECT_FALSE(has_set_aside(repo.path()));
  EXPECT_EQ(restore_set_aside(repo.path()), std::nullopt);
  // Stashing put the file back to its committed content, and it is still that, so neither entry
  // was applied.
  EXPECT_EQ(hk::testing::read_text(repo.dir / "a.txt"), "one\n");
  repo.run("git stash drop -q");

  // Newest and ours: it comes back, staged parts included.
  EXPECT_TRUE(has_set_aside(repo.path()));
  EXPECT_EQ(restore_set_aside(repo.path()), std::nullopt);
  EXPECT_EQ(hk::testing::read_text(repo.dir / "a.txt"), "ours\n");
  EXPECT_EQ(repo.run("git stash list"), "");

  // It clashes with a commit made meanwhile: the conflict is marked and the copy kept.
  repo.run("git stash push -q -m 'Harborkit: set aside for a merge'");
  // The stash changed "one" to "ours" while this commit changes the same line, so putting it back
  // can't merge cleanly.
  repo.write("a.txt", "committed meanwhile\n");
  repo.commit_all("meanwhile");
  EXPECT_EQ(restore_set_aside(repo.path()),
            "Your uncommitted changes clashed with what came in. The files with conflicts are marked; the set-aside "
            "copy is kept");
  EXPECT_TRUE(has_set_aside(repo.path()));

  // It cannot go back at all (a local change in the way): the copy is kept.
  repo.run("git reset -q --hard");
  // An uncommitted edit to the same file makes git refuse before it writes anything. No conflict
  // is marked this time, hence the different message, but the entry survives here too.
  repo.write("a.txt", "in the way\n");
  EXPECT_EQ(restore_set_aside(repo.path()), "Your uncommitted changes could not be put back. They are under Set aside");
  EXPECT_TRUE(has_set_aside(repo.path()));
}

}  // namespace
}  // namespace hk::gitops
