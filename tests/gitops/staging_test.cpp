/*
 * Checks staging and committing from the index. The git_stage tests look at what ends up staged,
 * with file names that git could take for options or patterns. The git_commit_staged tests start
 * with the refusals, which must leave head and branch alone, then go through plain commits, amends
 * and commits on another branch. That last path has several steps: switch, commit, and go back if
 * asked. Hooks are used to make single steps fail, to show what is rolled back, what becomes a
 * warning and how the answer tells the user which branch they are on.
 */
#include "gitops/staging.h"

#include <gtest/gtest.h>

#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRecorder;
using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;

// With -z git prints names unquoted and ends each with a zero byte, which tr turns into a bar. Two
// staged files thus read "a.txt|b.txt|", and an empty index reads as an empty string.
std::string staged_names(const GitRepo& repo) { return repo.run("git diff --cached --name-only -z | tr '\\0' '|'"); }

// Git skips a hook that is not executable, so the permissions matter: without them the commit
// would go through and the failure tests would test nothing.
void hook(const GitRepo& repo, const std::string& name, const std::string& body) {
  auto path = hk::testing::write_text(repo.dir / ".git" / "hooks" / name, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

TEST(GitStage, StagesAndUnstagesLiteralPaths) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("gone.txt", "bye\n");
  repo.commit_all("first");
  repo.write("a.txt", "two\n");
  // Without protection git add would read this name as an option, and the next one as a pattern
  // that also matches starry.txt.
  repo.write("-dash.txt", "dash\n");
  repo.write("star*.txt", "star\n");
  repo.write("starry.txt", "not named by the star\n");
  fs::remove(repo.dir / "gone.txt");
  // gone.txt was deleted from the folder, so staging it has to record the removal instead of
  // failing on a missing file.
  ASSERT_TRUE(git_stage(repo.path(), {"a.txt", "-dash.txt", "star*.txt", "gone.txt"}, true).has_value());
  EXPECT_EQ(staged_names(repo), "-dash.txt|a.txt|gone.txt|star*.txt|");
  ASSERT_TRUE(git_stage(repo.path(), {"a.txt", "star*.txt"}, false).has_value());
  EXPECT_EQ(staged_names(repo), "-dash.txt|gone.txt|");

  EXPECT_EQ(git_stage(repo.path(), {"no such file"}, true),
            std::unexpected(std::string("Git add failed: fatal: pathspec 'no such file' did not match any files")));
}

TEST(GitStage, EmptyListsAndRepositoriesWithoutCommits) {
  GitRepo repo;
  hk::testing::TempHome outside;
  {
    // The block ends the recording before the later calls, so the count covers just the empty
    // list.
    GitRecorder recorder(repo.home);
    EXPECT_TRUE(git_stage(repo.path(), {}, true).has_value());
    EXPECT_EQ(recorder.count("add"), 0u);
  }
  // An empty list still needs a repository: the folder is checked first, and only then is there
  // nothing to do.
  EXPECT_EQ(git_stage(outside.root().string(), {}, true),
            std::unexpected(std::string("This folder is not in a git repository")));
  repo.write("new.txt", "x\n");
  ASSERT_TRUE(git_stage(repo.path(), {"new.txt"}, true).has_value());
  EXPECT_EQ(staged_names(repo), "new.txt|");
  ASSERT_TRUE(git_stage(repo.path(), {"new.txt"}, false).has_value());  // "rm --cached" before the first commit
  EXPECT_EQ(staged_names(repo), "");
  EXPECT_TRUE(fs::exists(repo.dir / "new.txt"));
  // Git's own message follows a prefix that says reset, even on this path for a repository without
  // commits.
  auto failed = git_stage(repo.path(), {"never.txt"}, false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Git reset failed: fatal: pathspec 'never.txt'")) << failed.error();
}

TEST(CommitStaged, RefusalsComeBeforeAnyChange) {
  RepoWithRemote fixture;
  auto& repo = fixture.repo;
  const std::string pushed = repo.head();
  // An absent branch means the current one, and a null stage means that nothing is staged for the
  // case. An empty expect turns off the check that HEAD is still where the caller saw it, so the
  // cases that use it reach the later refusals.
  struct Case {
    const char* message;
    bool amend;
    std::string expect;
    std::optional<std::string> branch;
    const char* stage;
    std::string want;
  } cases[] = {
      {"m", false, "0000000000000000000000000000000000000000", std::nullopt, "a.txt",
       "Something changed since you looked. Check the files again"},
      {"  \n ", false, "", std::nullopt, "a.txt", "Write a commit message"},
      {"m", false, "", std::nullopt, nullptr, "Nothing is staged. Tick the files to commit first"},
      {"m", true, "", std::nullopt, "a.txt",
       pushed.substr(0, 7) + " is already on a remote. Amending it would need a force push, so it is not offered"},
      {"m", false, "", std::string("bad name"), "a.txt", "bad name is not a name a branch can have"},
      {"m", false, "", std::string("-x"), "a.txt", "-x is not a name a branch can have"},
      {"m", false, "", std::string("a..b"), "a.txt", "a..b is not a name a branch can have"},
      {"m", false, "", std::string("x.lock"), "a.txt", "x.lock is not a name a branch can have"},
      {"m", false, "", std::string("new"), nullptr, "Nothing is staged. Tick the files to commit first"},
      {"", false, "", std::string("new"), "a.txt", "Write a commit message"},
      {"m", false, "0000000000000000000000000000000000000000", std::string("new"), "a.txt",
       "Something changed since you looked. Check the files again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Clears what the case before staged; otherwise the "Nothing is staged" cases would find a
    // staged file.
    repo.run("git reset -q --hard");
    if (c.stage) {
      repo.write(c.stage, "changed\n");
      repo.run(std::string("git add ") + c.stage);
    }
    EXPECT_EQ(git_commit_staged(repo.path(), c.message, c.amend, c.expect, c.branch, false), std::unexpected(c.want));
    // A refusal has to come before a commit, an amend or a switch, so neither the head nor the
    // branch may differ, even where the case names a new branch.
    EXPECT_EQ(repo.head(), pushed);
    EXPECT_EQ(repo.run("git branch --show-current"), "main\n");
  }

  // An amend that changes nothing, on a commit that is not on the remote yet.
  repo.run("git reset -q --hard && git commit -q --allow-empty -m '  local message  '");
  // The typed message differs from the stored one only in surrounding white space, which does not
  // count as an edit. The commit is local, so the refusal for pushed commits can't answer first.
  EXPECT_EQ(git_commit_staged(repo.path(), "local message\n", true, "", std::nullopt, false),
            std::unexpected(std::string("Nothing changes: stage a file or edit the message")));
}

TEST(CommitStaged, WaitingOperationsAndTheFirstCommit) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.run("git add a.txt");
  // A file is staged, but the branch has no commit yet, so there is nothing an amend could
  // replace.
  EXPECT_EQ(git_commit_staged(repo.path(), "m", true, "", std::nullopt, false),
            std::unexpected(std::string("There is no commit to amend yet")));
  auto first = git_commit_staged(repo.path(), "first commit", false, "", std::nullopt, false);
  ASSERT_TRUE(first.has_value()) << first.error();
  // No undo is offered for the first commit, because there is no earlier head to return to.
  EXPECT_EQ(first->undo, std::nullopt);
  EXPECT_EQ(first->text, "Committed " + repo.head().substr(0, 7) + ": first commit");

  repo.run("git switch -q -c side && echo side > a.txt && git commit -q -am side && git switch -q main");
  // Both branches changed the same line of a.txt, so the merge stops and waits. The next lines
  // resolve the file, which leaves only the open merge as a reason to refuse.
  repo.run("echo main > a.txt && git commit -q -am main && (git merge -q side || true)");
  repo.write("a.txt", "resolved\n");
  repo.run("git add a.txt");
  EXPECT_EQ(git_commit_staged(repo.path(), "m", true, "", std::nullopt, false),
            std::unexpected(std::string("A merge is waiting for you. Finish or stop it first")));
  // Going to another branch is refused during a merge, with its own text, even though a commit in
  // place is allowed.
  EXPECT_EQ(git_commit_staged(repo.path(), "m", false, "", std::string("elsewhere"), false),
            std::unexpected(std::string("Finish or stop the one that is waiting first")));
  // A plain commit concludes the merge.
  auto merged = git_commit_staged(repo.path(), "Merge side", false, "", std::nullopt, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  // The output is one line with the commit and its parents. Each hash is 40 characters plus a
  // space or newline, so 3 * 41 means two parents: a real merge commit.
  EXPECT_EQ(repo.run("git rev-list --parents -n 1 HEAD").size(), 3 * 41u);

  // Main now says "resolved" where this commit changes "side" to "other", so the rebase stops.
  // Unlike a merge, a waiting rebase blocks a plain commit too.
  repo.run("git switch -q side && echo other > a.txt && git commit -q -am other && (git rebase -q main || true)");
  EXPECT_EQ(git_commit_staged(repo.path(), "m", false, "", std::nullopt, false),
            std::unexpected(std::string("A rebase is waiting for you. Finish or stop it first")));
}

TEST(CommitStaged, PlainAmendAndTheCurrentBranchByName) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  const std::string before = repo.head();
  repo.write("a.txt", "two\n");
  repo.run("git add a.txt");
  // The current branch named with spaces around it is a plain commit, amend ignored.
  auto plain = git_commit_staged(repo.path(), "  second\n\nbody", true, before, std::string("  main "), false);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  const std::string after = repo.head();
  EXPECT_EQ(plain->state, "done");
  // The text shows just the first line of the message, without the leading spaces, while the
  // commit itself keeps them.
  EXPECT_EQ(plain->text, "Committed " + after.substr(0, 7) + ": second");
  EXPECT_EQ(plain->hash, after.substr(0, 7));
  // Full hashes go into the undo token; the short form is only for the text and the hash field.
  EXPECT_EQ(plain->undo, (Undo{"mixed", "main", before, after}));
  EXPECT_EQ(plain->warning, std::nullopt);
  EXPECT_EQ(repo.run("git log -1 --format=%B"), "  second\n\nbody\n\n");  // the message as typed

  // Nothing is staged here. A changed message alone is enough for an amend, and the count below
  // stays at 2 because the commit is replaced, not added.
  auto reworded = git_commit_staged(repo.path(), "second, reworded", true, after, std::nullopt, false);
  ASSERT_TRUE(reworded.has_value()) << reworded.error();
  EXPECT_EQ(reworded->text, "Amended: now " + repo.head().substr(0, 7));
  EXPECT_EQ(reworded->undo, std::nullopt);
  EXPECT_EQ(repo.run("git rev-list --count HEAD"), "2\n");
}

TEST(CommitStaged, OnAnotherBranch) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  const std::string base = repo.head();
  repo.run("git branch existing");

  // A new branch, switching back.
  repo.write("b.txt", "b\n");
  repo.run("git add b.txt");
  // The last argument asks to go back afterwards. The commit is made on topic/new, so main must
  // still be at base and no undo is offered.
  auto made = git_commit_staged(repo.path(), "on new", false, base, std::string("topic/new"), true);
  ASSERT_TRUE(made.has_value()) << made.error();
  // rev-parse ends its output with a newline, so the hash is cut to its 40 characters.
  std::string tip = repo.run("git rev-parse topic/new").substr(0, 40);
  EXPECT_EQ(made->text, "Committed " + tip.substr(0, 7) + " on topic/new, a new branch. You are back on main");
  EXPECT_EQ(made->hash, tip.substr(0, 7));
  EXPECT_EQ(made->undo, std::nullopt);
  EXPECT_EQ(repo.run("git branch --show-current"), "main\n");
  EXPECT_EQ(repo.head(), base);

  // An existing branch, staying there.
  repo.write("c.txt", "c\n");
  repo.run("git add c.txt");
  // Without going back the user ends on the other branch, and the text has to say so.
  auto stayed = git_commit_staged(repo.path(), "on existing", false, "", std::string("existing"), false);
  ASSERT_TRUE(stayed.has_value()) << stayed.error();
  EXPECT_EQ(stayed->text, "Committed " + repo.head().substr(0, 7) + " on existing. You are on existing now");
  EXPECT_EQ(repo.run("git branch --show-current"), "existing\n");

  // A branch checked out in another worktree.
  repo.run("git switch -q main");
  auto linked = repo.home.root() / "linked";
  // Git allows a branch in one worktree at a time, so a commit on "held" would need a switch that
  // git refuses. The check names the folder where the branch lives.
  repo.run("git worktree add -q -b held '" + linked.string() + "'");
  repo.write("d.txt", "d\n");
  repo.run("git add d.txt");
  EXPECT_EQ(git_commit_staged(repo.path(), "m", false, "", std::string("held"), true),
            std::unexpected("held is checked out in another worktree (" + linked.string() + "). Commit there"));

  // Staged changes that do not fit on the branch.
  repo.run("git switch -q existing && echo theirs > a.txt && git commit -q -am theirs && git switch -q main");
  repo.write("a.txt", "mine\n");
  repo.run("git add a.txt");
  auto clash = git_commit_staged(repo.path(), "m", false, "", std::string("existing"), true);
  ASSERT_FALSE(clash.has_value());
  // Git's own reason depends on its wording, so only the text around it is compared. The switch
  // comes before the commit, which is why nothing was changed.
  EXPECT_TRUE(clash.error().starts_with("Your changes do not fit on existing as they are: git switch failed: error: "))
      << clash.error();
  EXPECT_TRUE(clash.error().ends_with(". Nothing was changed")) << clash.error();
  EXPECT_EQ(repo.run("git branch --show-current"), "main\n");

  // From a detached HEAD with back: the user stays on the new branch.
  repo.run("git reset -q --hard && git switch -q --detach");
  repo.write("e.txt", "e\n");
  repo.run("git add e.txt");
  auto detached = git_commit_staged(repo.path(), "from detached", false, "", std::string("from-detached"), true);
  ASSERT_TRUE(detached.has_value()) << detached.error();
  EXPECT_TRUE(detached->text.ends_with(", a new branch. You are on from-detached now")) << detached->text;
  EXPECT_EQ(repo.run("git branch --show-current"), "from-detached\n");
}

TEST(CommitStaged, AFailedCommitOnAnotherBranchLeavesYouWhereYouWere) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  const std::string base = repo.head();
  repo.run("git branch existing");
  // The hook prints two lines, and only the second may reach the user: lines that start with
  // "hint:" are left out of the error.
  hook(repo, "pre-commit", "echo 'hint: ignore me' >&2; echo 'rejected by the hook' >&2; exit 1");
  repo.write("b.txt", "b\n");
  repo.run("git add b.txt");

  for (const char* branch : {"brand-new", "existing"}) {
    SCOPED_TRACE(branch);
    auto failed = git_commit_staged(repo.path(), "m", false, "", std::string(branch), true);
    EXPECT_EQ(failed, std::unexpected(std::string("Git commit failed: rejected by the hook")));
    EXPECT_EQ(repo.run("git branch --show-current"), "main\n");
    EXPECT_EQ(repo.head(), base);
    // After the failed commit the staged file has to come back with the user, so that they can try
    // again from main.
    EXPECT_EQ(staged_names(repo), "b.txt|");
  }
  EXPECT_EQ(repo.run("git branch --list brand-new"), "");  // the branch it made is gone
  // Only a branch that the call created itself is removed; one that was there before must survive
  // the failure.
  EXPECT_NE(repo.run("git branch --list existing"), "");

  // The switch back fails too (the hook takes the branch away): the answer says where the
  // user is now.
  hook(repo, "pre-commit", "git update-ref -d refs/heads/main; echo 'rejected again' >&2; exit 1");
  auto stranded = git_commit_staged(repo.path(), "m", false, "", std::string("stranded"), true);
  EXPECT_EQ(stranded, std::unexpected(std::string("Git commit failed: rejected again. You are on stranded now")));
  EXPECT_EQ(repo.run("git branch --show-current"), "stranded\n");
}

TEST(CommitStaged, AFailedSwitchBackAfterTheCommitIsAWarning) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // A post-commit hook runs when the commit already exists, so only the way back fails. The work
  // is saved, hence a done result with a warning and not an error.
  hook(repo, "post-commit", "git update-ref -d refs/heads/main");
  repo.write("b.txt", "b\n");
  repo.run("git add b.txt");
  auto made = git_commit_staged(repo.path(), "m", false, "", std::string("topic"), true);
  ASSERT_TRUE(made.has_value()) << made.error();
  std::string short_tip = repo.head().substr(0, 7);
  EXPECT_EQ(made->text, "Committed " + short_tip + " on topic, a new branch. You are on topic now");
  ASSERT_TRUE(made->warning.has_value());
  EXPECT_TRUE(made->warning->starts_with("Could not go back to main: git switch failed: ")) << *made->warning;
  EXPECT_EQ(repo.run("git branch --show-current"), "topic\n");
}

}  // namespace
}  // namespace hk::gitops
