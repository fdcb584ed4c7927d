/*
 * Runs worktree inspection, merge and delete against git repositories built by a fixture, and
 * checks the returned sentences as well as what is left on disk and in git. Apart from the first
 * and the last test, each takes a held task with its own worktree and branch, brings it into one
 * situation with git commands or an edited task record, then calls the function under test. The
 * first check that fails gives the sentence, so the order of the setup steps matters.
 */
#include "tasks/worktrees.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "repo_fixture.h"
#include "core/text.h"
#include "tasks/task_create.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::RepoHome;
using testing::RunHome;
using testing::write_text;

// Gives the error sentence, or an empty string for success, so that one EXPECT_EQ covers both and
// a failure prints the sentence.
std::string said(const std::expected<void, std::string>& done) { return done ? "" : done.error(); }
std::string said(const std::expected<MergeResult, std::string>& done) { return done ? "" : done.error(); }

// Follows a worktree from the run that commits in it, through a fast-forward and a real merge, to
// the delete.
TEST(TaskWorktrees, ARunCommitsInItsSubfolderAndTheBranchIsMergedAndDeleted) {
  RepoHome h;
  // The fake agent works where the run put it and commits what it wrote there.
  h.script(
      "read\n"
      "shell printf 'from the agent\\n' > new.txt && git add new.txt && git commit -q -m 'Add new'\n"
      "emit {\"type\":\"result\",\"is_error\":false,\"result\":\"ok\"}\n"
      "readall\n");
  NewTask nt;
  // The project is a subfolder of the repository, so the task must work in the same subfolder of
  // its worktree and not at the top.
  nt.project = (h.repo / "packages" / "web").string();
  nt.agent = "claude";
  nt.prompt = "Add a file";
  nt.worktree = true;
  auto made = create_task_blocking(nt, Extra{});
  ASSERT_TRUE(made) << made.error();
  const Task t = *made;
  const fs::path wt = *t.worktree;
  EXPECT_EQ(t.cwd, (wt / "packages" / "web").string());
  ASSERT_TRUE(h.ends(t.id, {"done"}));
  // PWD can disagree with the real working directory, so it is checked too. The newline in the
  // search keeps a longer path from matching.
  EXPECT_NE(read_text(RunHome::with(h.only_run("claude"), ".env")).find("PWD=" + t.cwd + "\n"), std::string::npos);

  auto info = worktree_info(t.id);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->path, wt.string());
  EXPECT_EQ(info->branch, *t.branch);
  EXPECT_EQ(info->base, "main");
  EXPECT_EQ(info->root, h.repo.string());
  EXPECT_TRUE(info->exists && info->branch_exists);
  // One commit by the agent and none on main since then: ahead 1, behind 0, which is why the first
  // merge can fast-forward.
  EXPECT_EQ(info->ahead, 1u);
  EXPECT_EQ(info->behind, 0u);
  EXPECT_EQ(info->dirty, 0u);
  EXPECT_EQ(info->base_head, "main");
  ASSERT_EQ(info->files.size(), 1u);
  // The path counts from the repository root, although the run worked two folders down.
  EXPECT_EQ(info->files[0], (GitFile{"packages/web/new.txt", "A", 1, 0, false, false}));
  EXPECT_NE(info->diff.find("+from the agent"), std::string::npos);
  EXPECT_FALSE(info->clipped);
  Json written = write_record(*info);
  EXPECT_EQ(written.begin().key(), "path");
  EXPECT_TRUE(written.contains("branchExists") && written.contains("baseDirty") && written.contains("baseHead"));

  auto ff = merge_worktree(t.id);
  ASSERT_TRUE(ff) << ff.error();
  EXPECT_TRUE(ff->fast_forward);
  EXPECT_EQ(ff->subject, "Add new");
  // git prints a newline after the short hash, so one is added before comparing.
  EXPECT_EQ(ff->hash + "\n", h.git(h.repo, "rev-parse --short HEAD"));
  EXPECT_TRUE(fs::exists(h.repo / "packages" / "web" / "new.txt"));

  // Work on both sides: the base gets a commit of its own, so the merge needs a commit.
  write_text(wt / "second.txt", "two\n");
  h.git(wt, "add second.txt");
  h.git(wt, "commit -q -m Second");
  write_text(h.repo / "base.txt", "base\n");
  h.git(h.repo, "add base.txt");
  h.git(h.repo, "commit -q -m Base");
  info = worktree_info(t.id);
  ASSERT_TRUE(info);
  // The fast-forward made both sides level, so just the one new commit on each side is counted.
  EXPECT_EQ(info->ahead, 1u);
  EXPECT_EQ(info->behind, 1u);
  auto merge = merge_worktree(t.id);
  ASSERT_TRUE(merge) << merge.error();
  EXPECT_FALSE(merge->fast_forward);
  EXPECT_EQ(merge->subject, fmt::format("Merge {}: Add a file", *t.branch));
  // A count of 1 also shows that the fast-forward left no merge commit behind.
  EXPECT_EQ(h.git(h.repo, "rev-list --count --merges HEAD"), "1\n");
  EXPECT_NE(h.log().find(fmt::format("worktrees: merged {} into main in {} (merge commit)", *t.branch,
                                     h.repo.string())),
            std::string::npos);

  // Everything is committed and merged, so the delete needs no force.
  ASSERT_EQ(said(delete_worktree(t.id, false)), "");
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_FALSE(h.has_branch(*t.branch));
  info = worktree_info(t.id);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->exists || info->branch_exists);
  EXPECT_EQ(said(delete_worktree(t.id, false)), "") << "a second delete finds nothing to do";
  EXPECT_EQ(get_task(t.id)->worktree, wt.string()) << "the task keeps its fields";
}

// Walks through the refusals of merge_worktree one after the other. State carries over from step
// to step, so moving a block changes the sentence that the later ones get.
TEST(TaskWorktrees, MergeRefusalsComeInOrder) {
  RepoHome h;
  h.add("hk-plain", "claude", "done");
  Task t = h.held("Refusals", h.repo.string());
  const fs::path wt = *t.worktree;
  const std::string branch = *t.branch;
  EXPECT_EQ(said(merge_worktree("hk-none")), "This task no longer exists");
  EXPECT_EQ(said(merge_worktree("hk-plain")), "This task has no worktree of its own");
  h.edit(t.id, [](Task& x) { x.state = "running"; });
  EXPECT_EQ(said(merge_worktree(t.id)), "The task is still running. Pause it or wait until it ends");
  h.edit(t.id, [](Task& x) { x.state = "done"; });

  // Each step below clears one refusal and reveals the next.
  EXPECT_EQ(said(merge_worktree(t.id)), fmt::format("Nothing to merge: everything on {} is already on main", branch));
  write_text(wt / "a.txt", "a\n");
  write_text(wt / "b.txt", "b\n");
  // The commit of a.txt gets past the nothing-to-merge check, while b.txt stays behind as the 1
  // uncommitted file.
  h.git(wt, "add a.txt");
  h.git(wt, "commit -q -m A");
  EXPECT_EQ(said(merge_worktree(t.id)),
            "The worktree has 1 uncommitted file. Commit them first, or they stay out of the merge");
  write_text(wt / "c.txt", "c\n");
  EXPECT_EQ(said(merge_worktree(t.id)),
            "The worktree has 2 uncommitted files. Commit them first, or they stay out of the merge");
  h.git(wt, "add -A");
  h.git(wt, "commit -q -m BC");
  // The repository now has another branch checked out than the task's base. The merge refuses and
  // does not switch branches by itself.
  h.git(h.repo, "checkout -q -b other");
  EXPECT_EQ(said(merge_worktree(t.id)),
            fmt::format("{} is on other, not main. Switch it to main first", h.repo.string()));
  h.git(h.repo, "checkout -q main");
  write_text(h.repo / "untracked.txt", "u\n");  // untracked files do not count
  write_text(h.repo / "README.md", "changed\n");
  EXPECT_EQ(said(merge_worktree(t.id)), fmt::format("{} has 1 changed file. Commit or stash them first", h.repo.string()));
  h.git(h.repo, "checkout -q -- README.md");
  // untracked.txt is still in the base folder here and does not stop the merge.
  auto merged = merge_worktree(t.id);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_TRUE(merged->fast_forward);

  h.git(h.repo, "update-ref -d refs/heads/" + branch);  // checked out in the worktree, so not "branch -D"
  EXPECT_EQ(said(merge_worktree(t.id)), fmt::format("The branch {} no longer exists", branch));
  // The branch is still missing at this point, so getting the sentence about the folder shows that
  // the project is checked before the branch.
  fs::remove_all(h.repo / "packages");
  h.edit(t.id, [&](Task& x) { x.project = (h.repo / "packages").string(); });
  EXPECT_EQ(said(merge_worktree(t.id)), (h.repo / "packages").string() + " no longer exists");
}

TEST(TaskWorktrees, AConflictingMergeLeavesTheBaseAsItWas) {
  RepoHome h;
  Task t = h.held("Conflict", h.repo.string());
  const fs::path wt = *t.worktree;
  // Six conflicting files are one more than the sentence names: it lists f1.txt to f5.txt and
  // leaves out f6.txt.
  for (int i = 1; i <= 6; ++i) {
    write_text(wt / fmt::format("f{}.txt", i), "theirs\n");
    write_text(h.repo / fmt::format("f{}.txt", i), "ours\n");
  }
  h.git(wt, "add -A");
  h.git(wt, "commit -q -m Theirs");
  h.git(h.repo, "add -A");
  h.git(h.repo, "commit -q -m Ours");
  const std::string before = h.git(h.repo, "rev-parse HEAD");
  auto merged = merge_worktree(t.id);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error(),
            fmt::format("Merging {} into main has conflicts in f1.txt, f2.txt, f3.txt, f4.txt, f5.txt. Nothing "
                        "changed; merge it in Terminal to resolve them",
                        *t.branch));
  EXPECT_EQ(h.git(h.repo, "rev-parse HEAD"), before);
  // An empty status, no MERGE_HEAD and the old content together show that the merge was undone and
  // not just stopped half way.
  EXPECT_EQ(h.git(h.repo, "status --porcelain"), "");
  EXPECT_FALSE(fs::exists(h.repo / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(read_text(h.repo / "f1.txt"), "ours\n");
  EXPECT_NE(h.log().find(fmt::format("worktrees: merging {} into main failed, aborted", *t.branch)), std::string::npos);
}

// Force lifts the refusals for uncommitted files and unmerged commits, but not the one for a
// running task.
TEST(TaskWorktrees, DeleteRefusalsAndForce) {
  RepoHome h;
  Task t = h.held("Delete me", h.repo.string());
  const fs::path wt = *t.worktree;
  const std::string branch = *t.branch;
  h.edit(t.id, [](Task& x) { x.state = "running"; });
  EXPECT_EQ(said(delete_worktree(t.id, true)), "The task is still running. Pause it or wait until it ends");
  h.edit(t.id, [](Task& x) { x.state = "stopped"; });
  write_text(wt / "x.txt", "x\n");
  EXPECT_EQ(said(delete_worktree(t.id, false)), "The worktree has 1 uncommitted file");
  h.git(wt, "add x.txt");
  h.git(wt, "commit -q -m X");
  EXPECT_EQ(said(delete_worktree(t.id, false)), fmt::format("{} has 1 commit that is not on main", branch));
  // Two more commits on top of the first make 3, which switches the sentence to the plural.
  for (int i = 0; i < 2; ++i) {
    write_text(wt / "x.txt", fmt::format("x{}\n", i));
    h.git(wt, "commit -q -am More");
  }
  EXPECT_EQ(said(delete_worktree(t.id, false)), fmt::format("{} has 3 commits that are not on main", branch));
  write_text(wt / "y.txt", "y\n");
  EXPECT_EQ(said(delete_worktree(t.id, true)), "");
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_FALSE(h.has_branch(branch));
}

// When git cannot answer a check, an unforced delete refuses and does not take the missing answer
// to mean that nothing would be lost.
TEST(TaskWorktrees, AFailedCheckRefusesUnlessForced) {
  RepoHome h;
  Task t = h.held("Checks", h.repo.string());
  const std::string branch = *t.branch;
  // A base that no longer exists: git cannot count the commits between the two.
  h.edit(t.id, [](Task& x) { x.base = "gone"; });
  auto info = worktree_info(t.id);
  ASSERT_FALSE(info);
  // git's words come once, after the sentence that says what could not be done.
  EXPECT_TRUE(info.error().starts_with(
      fmt::format("Could not compare {} with gone: fatal: ambiguous argument 'gone...{}'", branch, branch)))
      << info.error();
  EXPECT_TRUE(said(merge_worktree(t.id)).starts_with(fmt::format("Could not check which commits of {} are not on gone: ", branch)));
  EXPECT_TRUE(said(delete_worktree(t.id, false)).starts_with("Could not check which commits"));
  EXPECT_TRUE(h.has_branch(branch));
  EXPECT_EQ(said(delete_worktree(t.id, true)), "") << "forced";
  EXPECT_FALSE(h.has_branch(branch));
  EXPECT_FALSE(fs::exists(*t.worktree));

  // A worktree folder whose link to the repository is broken: its status cannot be read, and
  // git itself still lists it, so even a forced delete leaves it to the user.
  Task u = h.held("Broken", h.repo.string());
  fs::remove(fs::path(*u.worktree) / ".git");
  EXPECT_TRUE(said(delete_worktree(u.id, false)).starts_with("Could not check the worktree ")) << "nothing removed";
  // The wording is left open here; what counts is that the folder and the branch survive.
  EXPECT_FALSE(said(delete_worktree(u.id, true)).empty());
  EXPECT_TRUE(fs::exists(*u.worktree));
  EXPECT_TRUE(h.has_branch(*u.branch));
}

// With the folder gone there are no changes to find, so dirty is 0. The branch has no commits of
// its own either, and the delete goes through without force.
TEST(TaskWorktrees, AFolderRemovedByHandIsPrunedAndItsBranchDeleted) {
  RepoHome h;
  Task t = h.held("By hand", h.repo.string());
  fs::remove_all(*t.worktree);
  auto info = worktree_info(t.id);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->exists);
  EXPECT_TRUE(info->branch_exists);
  EXPECT_EQ(info->dirty, 0u);
  EXPECT_EQ(said(delete_worktree(t.id, false)), "");
  EXPECT_FALSE(h.has_branch(*t.branch));
  // git keeps a removed folder on its list until the entry is pruned, so the path must be gone
  // from there too.
  EXPECT_EQ(h.git(h.repo, "worktree list --porcelain").find(*t.worktree), std::string::npos);
}

// The path comes from a record that can be edited, so the delete checks where it really leads
// before removing anything, and force does not lift that check.
TEST(TaskWorktrees, AWorktreeOutsideTheWorktreesFolderIsNeverRemoved) {
  RepoHome h;
  Task t = h.held("Outside", h.repo.string());
  // Folders a hand-edited tasks.json could point at: out through "..", out through a link
  // inside the worktrees folder, a folder merely named "worktrees", and the folder itself.
  const fs::path outside = h.store.home.root() / "precious";
  write_text(outside / "keep.txt", "keep\n");
  const fs::path named = h.store.home.root() / "worktrees" / "repo" / "x";
  write_text(named / "keep.txt", "keep\n");
  fs::create_directory_symlink(outside, h.worktrees() / "link");
  // The last entry adds one more case: a path that is not absolute.
  const std::vector<std::string> paths = {
      (h.worktrees() / ".." / ".." / ".." / "precious").string(),
      (h.worktrees() / "link").string(),
      named.string(),
      (h.store.dir / "worktrees").string(),
      "relative/worktrees/x",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    h.edit(t.id, [&](Task& x) { x.worktree = path; });
    for (bool force : {false, true}) {
      EXPECT_EQ(said(delete_worktree(t.id, force)), "This worktree was not made by Harborkit, so it is left alone");
    }
  }
  // The sentence alone would not prove that the folders were left alone, so their contents are
  // read back.
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep\n");
  EXPECT_EQ(read_text(named / "keep.txt"), "keep\n");
  EXPECT_TRUE(h.has_branch(*t.branch));
}

TEST(TaskWorktrees, AWorktreeGitForgotIsRemovedWhenForced) {
  RepoHome h;
  Task t = h.held("Forgotten", h.repo.string());
  // git's own record of the worktree is gone; the folder still points at where it was.
  fs::remove_all(h.repo / ".git" / "worktrees");
  EXPECT_TRUE(said(delete_worktree(t.id, false)).starts_with("Could not check the worktree "));
  EXPECT_TRUE(fs::exists(*t.worktree));
  // git no longer lists this folder, so force may remove it. With the broken link in the test of
  // failed checks, git still lists the worktree and the folder stays.
  EXPECT_EQ(said(delete_worktree(t.id, true)), "");
  EXPECT_FALSE(fs::exists(*t.worktree));
  EXPECT_FALSE(h.has_branch(*t.branch));
}

// Lying inside the worktrees folder is not enough. Unlike a forgotten worktree, this folder has no
// .git file that points to the repository, so it stays even when forced.
TEST(TaskWorktrees, AFolderThatIsNotThisRepositorysWorktreeStays) {
  RepoHome h;
  Task t = h.held("Stranger", h.repo.string());
  // A folder inside the worktrees folder that git never made for this repository.
  const fs::path stranger = h.worktrees() / "stranger";
  write_text(stranger / "keep.txt", "keep\n");
  h.edit(t.id, [&](Task& x) { x.worktree = stranger.string(); });
  EXPECT_FALSE(said(delete_worktree(t.id, true)).empty());
  EXPECT_EQ(read_text(stranger / "keep.txt"), "keep\n");
}

TEST(TaskWorktrees, ABigDiffIsCutOnACharacterBoundary) {
  RepoHome h;
  Task t = h.held("Big", h.repo.string());
  const fs::path wt = *t.worktree;
  // Lines of two-byte letters, long enough that the diff passes the limit.
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "ééééééé\n";
  write_text(wt / "big.txt", text);
  h.git(wt, "add big.txt");
  h.git(wt, "commit -q -m Big");
  auto info = worktree_info(t.id);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->clipped);
  EXPECT_LE(info->diff.size(), kPatchCap);
  // A UTF-8 character has at most 4 bytes, so moving the cut back to a whole character drops at
  // most 3: the size lies between kPatchCap - 3 and kPatchCap.
  EXPECT_GT(info->diff.size(), kPatchCap - 4);
  EXPECT_TRUE(is_valid_utf8(info->diff));
  // The count covers the whole file, so it cannot be taken from the clipped diff.
  EXPECT_EQ(info->files[0].added, 30000u);
}

TEST(TaskWorktrees, WorktreeListEntries) {
  // The second entry has no branch line and must be found all the same.
  const std::string list = "worktree /r\nHEAD abc\nbranch refs/heads/main\n\nworktree /c/worktrees/r/a-1\nbare\n";
  EXPECT_EQ(parse_worktree_list(list, "/c/worktrees/r/a-1"), true);
  // The two spellings name the same folder, so paths cannot be compared as plain text.
  EXPECT_EQ(parse_worktree_list(list, "/c/worktrees/r/./a-1"), true);
  EXPECT_EQ(parse_worktree_list(list, "/c/worktrees/r/a-2"), false);
  // A failed git call is passed on as it is, so a caller can tell "not listed" from "no answer".
  EXPECT_EQ(parse_worktree_list(std::unexpected<std::string>("boom"), "/r").error(), "boom");
}

}  // namespace
}  // namespace hk
