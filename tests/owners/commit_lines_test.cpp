// Committing one owner's lines of real repositories: exactly those lines, the refusals in
// their order, and a view that moved.
#include "owners/commit_lines.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "owners_fixture.h"

namespace hk::owners {
namespace {

namespace fs = std::filesystem;
using testing::claude_edit;
using testing::codex_patch;
using testing::group_of;
using testing::OwnersRepo;

// Two sessions in separate hunks of a.txt, session b also in b.txt, and a staged c.txt.
struct TwoOwners : OwnersRepo {
  std::string a, b;
  std::string worktree_a;
  TwoOwners() {
    write("b.txt", "keep\nold b\n");
    write("c.txt", "c\n");
    commit_all("more");
    worktree_a = testing::numbered_lines(1, 20);
    worktree_a.replace(worktree_a.find("line 3\n"), 7, "alpha three\n");
    worktree_a.replace(worktree_a.find("line 15\n"), 8, "beta fifteen\n");
    write("a.txt", worktree_a);
    write("b.txt", "keep\nnew b\n");
    write("c.txt", "c staged\n");
    // No session claims this change, so it belongs to the group without an owner, and it stays in
    // the index through the tests that do not unstage it.
    run("git add c.txt");
    a = claude("a", claude_edit(file("a.txt"), {"-line 3", "+alpha three"}, 5));
    b = codex("b", codex_patch("*** Begin Patch\n*** Update File: a.txt\n@@\n-line 15\n+beta fifteen\n"
                               "*** Update File: b.txt\n@@\n-old b\n+new b\n*** End Patch",
                               9));
  }
  // Runs the attribution afresh and returns the group's stamp, which a commit must present to show
  // that it is based on the current view. An owner without a group gives an empty text.
  std::string seen_of(const std::optional<std::string>& owner) const {
    auto lines = attribute();
    const OwnerGroup* g = group_of(lines, owner);
    return g ? g->seen : "";
  }
  // The new commit sits on `before` and changes a.txt by session a's hunk alone.
  void expect_a_hunk_committed(const CommittedLines& done, const std::string& before) {
    EXPECT_EQ(done.warning, std::nullopt);
    EXPECT_EQ(done.hash + "\n", run("git rev-parse --short HEAD"));
    EXPECT_EQ(run("git rev-parse HEAD~1"), before + "\n");
    std::string expected = testing::numbered_lines(1, 20);
    expected.replace(expected.find("line 3\n"), 7, "alpha three\n");
    EXPECT_EQ(run("git show HEAD:a.txt"), expected);
    EXPECT_EQ(run("git diff --name-only HEAD~1 HEAD"), "a.txt\n");
  }
};

TEST(CommitLines, CommitsExactlyTheOwnersLinesAndLeavesTheRestUncommittedAndUnstaged) {
  TwoOwners repo;
  // Together with c.txt this covers both a changed and a newly added file in the index, and both
  // have to stay staged.
  repo.write("staged-new.txt", "new and staged\n");
  repo.run("git add staged-new.txt");
  std::string before = repo.head();
  auto done = commit_lines(repo.path(), repo.a, {"a.txt"}, "  Rename line three\n\nbody\n", repo.seen_of(repo.a));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->subject, "Rename line three");
  repo.expect_a_hunk_committed(*done, before);
  // Blank space around the message is removed and the body is kept. The last of the line ends
  // comes from git log itself.
  EXPECT_EQ(repo.run("git log -1 --format=%B"), "Rename line three\n\nbody\n\n");
  EXPECT_EQ(testing::read_text(repo.dir / "a.txt"), repo.worktree_a);
  EXPECT_EQ(repo.run("git diff --cached --name-only"), "c.txt\nstaged-new.txt\n");
  // This compares the working tree with the index, so session a's line must already be in the
  // index for only session b's to show.
  EXPECT_EQ(repo.run("git diff -U0 -- a.txt | grep '^[-+][^-+]'"), "-line 15\n+beta fifteen\n");
  auto after = repo.attribute();
  EXPECT_EQ(group_of(after, repo.a), nullptr);
  ASSERT_NE(group_of(after, repo.b), nullptr);
}

TEST(CommitLines, CommitsADeletionAndKeepsTheRecordedMode) {
  OwnersRepo repo;
  repo.write("run.sh", "#!/bin/sh\necho one\n");
  repo.write("gone.txt", "x\n");
  // The executable bit is committed before the edit. The commit is put together from lines of
  // text, so the mode has to be carried over from the recorded file, or run.sh would come out as
  // 100644.
  repo.run("chmod +x run.sh");
  repo.commit_all("tools");
  repo.write("run.sh", "#!/bin/sh\necho two\n");
  fs::remove(repo.dir / "gone.txt");
  auto c = repo.codex("c", codex_patch("*** Begin Patch\n*** Update File: run.sh\n@@\n-echo one\n+echo two\n"
                                       "*** Delete File: gone.txt\n*** End Patch",
                                       4));
  auto lines = repo.attribute();
  auto done = commit_lines(repo.path(), c, {"run.sh", "gone.txt"}, "Tools", group_of(lines, c)->seen);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(repo.run("git ls-tree --name-only HEAD"), "a.txt\nrun.sh\n");
  EXPECT_EQ(repo.run("git ls-tree HEAD run.sh").substr(0, 6), "100755");
  EXPECT_EQ(repo.run("git show HEAD:run.sh"), "#!/bin/sh\necho two\n");
  // An empty status also shows that the real index followed the new commit, the deletion included.
  EXPECT_EQ(repo.run("git status --porcelain"), "");
}

TEST(CommitLines, RefusesInOrderWithItsTexts) {
  TwoOwners repo;
  const std::string seen = repo.seen_of(repo.a);
  const std::string moved(kMoved);
  std::string multibyte;
  // Each of these characters takes two bytes in UTF-8. The limit is on characters: 5001 are
  // refused, while the 5000 used further down pass although they are 10000 bytes long.
  for (int i = 0; i < 5001; ++i) multibyte += "é";
  struct Row {
    std::string name;
    std::optional<std::string> owner;
    std::vector<std::string> files;
    std::string message;
    std::string seen;
    std::string error;
  };
  // The first row has neither a message nor a file and gets the message error, which fixes the
  // order of those two checks. The next rows spoil one thing each. An unknown owner, an old stamp
  // and a file outside the group share one answer, since in each case the request does not fit the
  // current view.
  const std::vector<Row> rows{
      {"blank message before files", repo.a, {}, " \n\t", seen, "Write a commit message first"},
      {"5001 characters", repo.a, {"a.txt"}, multibyte, seen, "The commit message is too long"},
      {"no file", repo.a, {}, "m", seen, "Pick a file"},
      {"unknown owner", std::string("/nowhere.jsonl"), {"a.txt"}, "m", seen, moved},
      {"stale seen", repo.a, {"a.txt"}, "m", "0000000000000000", moved},
      {"file of another group", repo.a, {"b.txt"}, "m", seen, moved},
      {"staged file", std::nullopt, {"c.txt"}, "m", repo.seen_of(std::nullopt),
       "c.txt has staged changes. Unstage them first, or commit in Terminal"},
  };
  const std::string head = repo.head();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto done = commit_lines(repo.path(), row.owner, row.files, row.message, row.seen);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), row.error);
  }
  EXPECT_EQ(repo.head(), head);
  std::string exactly = multibyte.substr(0, 5000 * 2);
  // The stamp taken at the start is still accepted, as the refusals changed nothing.
  auto accepted = commit_lines(repo.path(), repo.a, {"a.txt"}, exactly, seen);
  ASSERT_TRUE(accepted) << accepted.error();
}

TEST(CommitLines, RefusesWhileAnOperationWaitsOrFilesConflict) {
  TwoOwners repo;
  const std::string seen = repo.seen_of(repo.a);
  // The bare directory is enough for the repository to count as being in a rebase.
  fs::create_directories(repo.dir / ".git" / "rebase-merge");
  auto rebase = commit_lines(repo.path(), repo.a, {"a.txt"}, "m", seen);
  ASSERT_FALSE(rebase);
  EXPECT_EQ(rebase.error(), "A rebase is in progress here. Finish or abort it first, then commit");
  fs::remove_all(repo.dir / ".git" / "rebase-merge");
  EXPECT_EQ(owners_operation_in_progress(repo.path()), std::nullopt);
  // Two sides of an unmerged file, as a merge that stopped leaves them, without any marker.
  repo.run("blob=$(echo z | git hash-object -w --stdin) && "
           "printf '100644 %s 2\tz.txt\n100644 %s 3\tz.txt\n' $blob $blob | git update-index --index-info");
  // The index now holds z.txt at stages 2 and 3, which is how git records the two sides of a
  // conflict. The refusal comes from those entries alone, even though the requested a.txt is not
  // in conflict.
  auto conflicted = commit_lines(repo.path(), repo.a, {"a.txt"}, "m", seen);
  ASSERT_FALSE(conflicted);
  EXPECT_EQ(conflicted.error(), "Some files have merge conflicts. Resolve them first, then commit");
  EXPECT_EQ(owners_operation_in_progress(repo.path()), conflicted.error());
}

TEST(CommitLines, RefusesWhenAnythingMovedAfterTheLook) {
  TwoOwners repo;
  const std::string seen = repo.seen_of(repo.a);
  repo.write("a.txt", repo.worktree_a + "more\n");  // a line of nobody's: a's group is unchanged
  // The stamp covers the owner's own lines, so an unclaimed line elsewhere in the same file does
  // not spoil it.
  auto still = repo.seen_of(repo.a);
  EXPECT_EQ(still, seen);
  std::string changed = repo.worktree_a;
  changed.replace(changed.find("alpha three"), 11, "alpha 3");
  repo.write("a.txt", changed);
  auto done = commit_lines(repo.path(), repo.a, {"a.txt"}, "m", seen);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), kMoved);
  repo.write("a.txt", repo.worktree_a);
  repo.run("git commit -q --allow-empty -m other");
  // The files are back as they were, but the empty commit moved HEAD. That alone makes the old
  // stamp invalid.
  auto after_commit = commit_lines(repo.path(), repo.a, {"a.txt"}, "m", seen);
  ASSERT_FALSE(after_commit);
  EXPECT_EQ(after_commit.error(), kMoved);
}

TEST(CommitLines, WithNothingElseStagedTheTreeIsHeadPlusThePatchAndTheRestStaysUnstaged) {
  TwoOwners repo;
  // Takes c.txt out of the index, so that nothing is staged before the commit.
  repo.run("git reset -q c.txt");
  const std::string before = repo.head();
  const std::string before_b = repo.run("git rev-parse HEAD:b.txt");
  auto done = commit_lines(repo.path(), repo.a, {"a.txt"}, "Rename line three", repo.seen_of(repo.a));
  ASSERT_TRUE(done) << done.error();
  // The new tree is the old one with a's hunk alone.
  repo.expect_a_hunk_committed(*done, before);
  EXPECT_EQ(repo.run("git rev-parse HEAD:b.txt"), before_b);
  // The real index holds the new commit's a.txt; every other change is still only in the
  // working tree.
  EXPECT_EQ(repo.run("git ls-files -s a.txt").substr(7, 40) + "\n", repo.run("git rev-parse HEAD:a.txt"));
  EXPECT_EQ(repo.run("git diff --cached --name-only"), "");
  // The space in the first column means that nothing is staged. a.txt is still listed because of
  // session b's line.
  EXPECT_EQ(repo.run("git status --porcelain"), " M a.txt\n M b.txt\n M c.txt\n");
  EXPECT_EQ(repo.run("git diff -U0 a.txt | grep '^[-+][^-+]'"), "-line 15\n+beta fifteen\n");
}

TEST(CommitLines, AStagedRenameOfAnotherFileStaysOutOfTheCommitAndStaysStaged) {
  TwoOwners repo;
  repo.write("e.txt", testing::numbered_lines(1, 30));
  // The commit names e.txt, so the staged c.txt is left out of it and remains staged. The move is
  // then staged as a rename.
  repo.run("git add e.txt && git commit -q -m e -- e.txt && git mv e.txt f.txt");
  ASSERT_EQ(repo.run("git status --porcelain"), " M a.txt\n M b.txt\nM  c.txt\nR  e.txt -> f.txt\n");
  auto done = commit_lines(repo.path(), repo.a, {"a.txt"}, "Rename line three", repo.seen_of(repo.a));
  ASSERT_TRUE(done) << done.error();
  // Both sides of the rename are HEAD's in the commit: e.txt is kept, f.txt is not added.
  EXPECT_EQ(repo.run("git diff --name-status HEAD~1 HEAD"), "M\ta.txt\n");
  EXPECT_EQ(repo.run("git show HEAD:e.txt"), testing::numbered_lines(1, 30));
  // The same status as before the commit: the rename and c.txt are still staged, and a.txt still
  // has session b's change.
  EXPECT_EQ(repo.run("git status --porcelain"), " M a.txt\n M b.txt\nM  c.txt\nR  e.txt -> f.txt\n");
}

TEST(CommitLines, TheIndexBuildRefusesAHeadThatMovedAfterTheView) {
  for (bool with_probe : {false, true}) {
    SCOPED_TRACE(with_probe ? "HEAD asked through the probe" : "HEAD asked through rev-parse");
    TwoOwners repo;
    auto lines = repo.attribute();
    // Another program commits without touching the index.
    repo.run("git update-ref HEAD $(git commit-tree 'HEAD^{tree}' -p HEAD -m other)");
    // The new commit reuses the old tree, so files and index look the same as before. Only the id
    // of HEAD shows that something moved.
    const std::string moved = repo.head();
    auto probe = with_probe ? HeadProbe::start(repo.path()) : nullptr;
    CommitHelpers helpers;
    // The helpers hold a plain pointer, so the probe must live until the build returns. It is null
    // in the first turn, and HEAD is then asked through rev-parse.
    helpers.probe = probe.get();
    const std::vector<std::string> staged;
    // The build gets its own index file outside the repository, so a refusal leaves the real index
    // as it was, which the status check below confirms.
    auto built = build_owner_index(lines, repo.path(), (repo.home.root() / "index").string(), {"a.txt"}, repo.a, "m",
                                   &staged, helpers);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), kMoved);
    EXPECT_EQ(repo.head(), moved);
    EXPECT_EQ(repo.run("git status --porcelain"), " M a.txt\n M b.txt\nM  c.txt\n");
  }
}

}  // namespace
}  // namespace hk::owners

#include "core/commands.h"
#include "owners/owners.h"

namespace hk::owners {
namespace {

TEST(CommitLinesCommand, TakesTheEmptyOwnerKeyAsTheUnclaimedLines) {
  OwnersRepo repo;
  // One line more than the committed file and no session recorded, so the whole change forms a
  // single group without an owner.
  repo.write("a.txt", testing::numbered_lines(1, 21));
  auto lines = repo.attribute();
  ASSERT_EQ(lines.view.groups.size(), 1u);
  // Registration has to come before the lookup below, whose result is dereferenced at once.
  register_owner_commands();
  // JSON arguments carry the missing owner as an empty string, where the direct calls above pass
  // an empty optional.
  Json args{{"cwd", repo.path()}, {"owner", ""}, {"files", {"a.txt"}}, {"message", "Add line 21"},
            {"seen", lines.view.groups[0].seen}};
  auto answer = (*command_body("commit_lines"))(Args(args, "main"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["subject"], "Add line 21");
  EXPECT_EQ((*answer)["warning"], nullptr);
  EXPECT_EQ(repo.run("git status --porcelain"), "");
}

}  // namespace
}  // namespace hk::owners
