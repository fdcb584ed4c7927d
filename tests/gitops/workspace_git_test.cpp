/*
 * Covers the helpers around running git, from plain text rules to real processes. The first two
 * tests feed literal strings to the failure message and name checks, the next two look up commits
 * and remote branches in real repositories, and the last runs git with an added environment and
 * then with no git to be found. That last part changes the shared shell path cache, so it has to
 * put the system path back before other tests run git.
 */
#include "gitops/workspace_git.h"

#include <gtest/gtest.h>

#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;

// Hint lines and blank lines are dropped, the rest are trimmed, and the first three are joined
// with single spaces, so "a", "b", "c", "d" ends at "a b c". Stdout is quoted only when stderr is
// empty: the second row has nothing but hints on stderr and still ignores its stdout.
TEST(GitFailure, QuotesTheFirstThreeMeaningfulLines) {
  struct Case {
    const char* err;
    const char* out;
    const char* want;
  } cases[] = {
      {"error: one\nhint: try this\r\nhint: or that\nfatal: two", "", "git commit failed: error: one fatal: two"},
      {"hint: only a hint\nhint: another", "something on stdout", "git commit failed"},
      {"", "", "git commit failed"},
      {"", "  out line\n\n", "git commit failed: out line"},
      {"a\n\n  b  \nc\nd", "", "git commit failed: a b c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(git_failure(GitOutput{c.out, c.err, 1}, "git commit"), c.want);
  }
}

TEST(WorkspaceLookups, HashAndBranchNameTests) {
  // The accepted length runs from 4 to 64 hex digits in either case. "abc" is one too short, the
  // last entry has 65 digits, and "HEAD" has the right length but H is not a hex digit.
  struct HashCase {
    const char* text;
    bool want;
  } hashes[] = {{"abc", false},
                {"HEAD", false},
                {"AbCd1234", true},
                {"abcd", true},
                {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
                {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0", false}};
  for (const auto& c : hashes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_hash(c.text), c.want);
  }
  // Non-ASCII text is not refused as such: the name with an accented letter passes, while the one
  // with a no-break space (U+00A0) fails like the one with a plain space.
  struct NameCase {
    const char* name;
    bool want;
  } names[] = {{"feature/x", true}, {"-x", false},   {"a..b", false},     {"a b", false},     {"a:b", false},
               {"", false},         {"a~1", false},  {"a^", false},       {"a?", false},      {"a*", false},
               {"a[", false},       {"a\\b", false}, {"a\u00a0b", false}, {"caf\u00e9", true}};
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(branch_name_ok(c.name), c.want);
  }
}

TEST(WorkspaceLookups, CommitsParentsAndFallbacks) {
  GitRepo repo;
  hk::testing::TempHome outside;
  // Outside a repository git can't shorten the hash, so the first 7 characters are used. A text
  // shorter than that comes back whole.
  EXPECT_EQ(short_hash(outside.root().string(), "0123456789abcdef"), "0123456");
  EXPECT_EQ(short_hash(outside.root().string(), "01234"), "01234");

  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  std::string root_commit = repo.head();
  EXPECT_TRUE(commit_parents(repo.path(), root_commit).empty());
  // A root commit has no parent to compare with, so the empty tree takes its place and the whole
  // commit reads as added.
  EXPECT_EQ(parent_or_empty_tree(repo.path(), root_commit), kEmptyTree);
  repo.run("git switch -q -c side && echo b > b.txt && git add b.txt && git commit -q -m side");
  repo.run("git switch -q main && echo c > c.txt && git add c.txt && git commit -q -m 'main two\n\nbody'");
  std::string main_two = repo.head();
  // Both branches have a commit the other lacks, so this makes a real merge commit. Its first
  // parent is the commit main was on, which is the one parent_or_empty_tree must pick.
  repo.run("git merge -q --no-edit side");
  auto parents = commit_parents(repo.path(), "HEAD");
  ASSERT_EQ(parents.size(), 2u);
  EXPECT_EQ(parents[0], main_two);
  EXPECT_EQ(parent_or_empty_tree(repo.path(), "HEAD"), main_two);
  EXPECT_EQ(commit_message(repo.path(), main_two), "main two\n\nbody");
  EXPECT_EQ(commit_subject(repo.path(), main_two), "main two");
  EXPECT_EQ(short_hash(repo.path(), main_two), main_two.substr(0, 7));

  // Git could resolve "main", but a name that does not look like a hash is refused before its
  // existence matters. "deadbeef" passes that test and fails because no such commit is there.
  EXPECT_EQ(resolve_commit(repo.path(), "main"), std::unexpected(std::string("main is not a commit hash")));
  EXPECT_EQ(resolve_commit(repo.path(), "deadbeef"), std::unexpected(std::string("Commit deadbeef no longer exists")));
  EXPECT_EQ(resolve_commit(repo.path(), main_two.substr(0, 8)), main_two);
  EXPECT_EQ(rev_parse_verify(repo.path(), "no-such-branch"), std::nullopt);
  // A hash that is also a file name still reads as the commit.
  repo.write(main_two.substr(0, 7), "a file named like the commit\n");
  EXPECT_EQ(commit_subject(repo.path(), main_two.substr(0, 7)), "main two");
}

TEST(WorkspaceLookups, RefsContainingLooksOnlyAtRemoteBranches) {
  RepoWithRemote fixture;
  auto& repo = fixture.repo;
  // This makes refs/remotes/origin/HEAD a symbolic ref to origin/main, the alias the last step
  // then overwrites.
  repo.run("git remote set-head origin main");
  EXPECT_TRUE(refs_containing(repo.path(), repo.head()));
  repo.write("b.txt", "two\n");
  repo.commit_all("second");
  EXPECT_FALSE(refs_containing(repo.path(), repo.head()));
  // Only the remote's HEAD alias holds the commit: that does not count.
  repo.run("git update-ref --no-deref refs/remotes/origin/HEAD HEAD");
  EXPECT_FALSE(refs_containing(repo.path(), repo.head()));
}

TEST(WorkspaceRunner, RunGitEnvPassesTheEnvironmentAndReportsAStartFailure) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // "git var GIT_AUTHOR_IDENT" prints the author name, the address in angle brackets and a time,
  // so the start of the output shows whether the variable reached git.
  auto out = run_git_env(repo.path(), {"var", "GIT_AUTHOR_IDENT"}, {{"GIT_AUTHOR_NAME", "Someone Else"}});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->code, 0);
  EXPECT_TRUE(out->out.starts_with("Someone Else <")) << out->out;
  EXPECT_EQ(git_exit_code(repo.path(), {"diff", "--quiet"}), 0);
  repo.write("a.txt", "changed\n");
  // "git diff --quiet" exits with 1 when there are changes, so here a non-zero code is an answer
  // and not a failure.
  EXPECT_EQ(git_exit_code(repo.path(), {"diff", "--quiet"}), 1);

  // No git anywhere on the PATH.
  auto empty = repo.home.root() / "empty-bin";
  std::filesystem::create_directories(empty);
  {
    // The inner block releases the lock before git is run again, so that code needing the cache
    // can take it.
    auto locked = lock_shell_path_cache();
    *locked = ShellPathCache{true, empty.string()};
  }
  // Git has already run in this test; a path remembered from then would hide the empty folder set
  // above.
  forget_git_path();
  auto failed = run_git_env(repo.path(), {"status"});
  EXPECT_EQ(failed, std::unexpected(std::string("Could not run git: No such file or directory")));
  // A git that could not be started answers -1, which can't be mistaken for an exit code of git
  // itself.
  EXPECT_EQ(git_exit_code(repo.path(), {"status"}), -1);
  // The checks since the cache was changed are EXPECTs, so a failing one still reaches this
  // cleanup.
  hk::testing::use_system_shell_path();
  forget_git_path();
}

}  // namespace
}  // namespace hk::gitops
