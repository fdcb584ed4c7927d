/*
 * Exercises the helpers that plans are put together from. The text helpers (quoting, labels,
 * notes, list filters) get literal input and exact expected strings. The ones that ask git run
 * against real repositories, which the tests that need one build for themselves with shell
 * commands, so no state passes from one test to the next. Expected counts and orders follow from
 * the commits made a few lines earlier, so a change to the setup moves them too. The last two
 * tests cover the trial merge, which must leave the repository as it was, and the stash round trip
 * around a failed operation.
 */
#include "gitops/plan_parts.h"

#include <gtest/gtest.h>

#include "gitops/dry_run.h"
#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;

}  // namespace

// gtest finds this by argument-dependent lookup when a comparison fails. It therefore has to stay
// in PlanFile's own namespace: inside the unnamed namespaces around it the lookup would miss it.
inline void PrintTo(const PlanFile& f, std::ostream* os) {
  *os << "{" << f.path << " " << f.status << " +" << f.added << " -" << f.removed << (f.binary ? " binary" : "")
      << (f.conflict ? " conflict" : "") << (f.checked ? " checked" : "") << "}";
}

namespace {

// shell_word quotes only when the text needs it and leaves an empty string empty, while
// shell_quote quotes regardless and keeps only the first line.
TEST(PlanParts, ShellWordsAndQuotes) {
  struct Row {
    std::string in, word, quoted;
  };
  // A single quote can't be escaped inside single quotes, so it becomes four characters: close,
  // backslash, quote, reopen. For it's that gives 'it'\''s'. In the two-line row the cut falls
  // before the carriage return, so neither line-break character reaches the quoted form.
  std::vector<Row> rows = {
      {"feature/x-1.2_b", "feature/x-1.2_b", "'feature/x-1.2_b'"},
      {"with space", "'with space'", "'with space'"},
      {"it's", "'it'\\''s'", "'it'\\''s'"},
      {"caf\u00e9", "'caf\u00e9'", "'caf\u00e9'"},
      {"Fix it's bug\r\nsecond line", "'Fix it'\\''s bug\r\nsecond line'", "'Fix it'\\''s bug'"},
      {"", "", "''"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    if (row.in.find('\n') == std::string::npos) EXPECT_EQ(shell_word(row.in), row.word);
    EXPECT_EQ(shell_quote(row.in), row.quoted);
  }
}

TEST(PlanParts, LabelsNotesAndLists) {
  // Totals are summed over the files: 24 + 6 = 30 added, 3 + 1 = 4 removed. The sign before the
  // removed count is U+2212, not a hyphen. A binary file counts as a file but adds no lines, and
  // only a count of 1 takes the singular.
  EXPECT_EQ(files_label({PlanFile{"a", "M", 24, 3}, PlanFile{"b", "A", 6, 1}}), "2 files change \u00b7 +30 \u22124");
  EXPECT_EQ(files_label({PlanFile{"a", "M", 0, 0, true}}), "1 file change \u00b7 +0 \u22120");
  EXPECT_EQ(files_label({}), "0 files change \u00b7 +0 \u22120");
  GitPlan plan;
  // A count of zero adds no step, which is why three calls leave two steps.
  set_aside_note(plan, 0);
  set_aside_note(plan, 1);
  set_aside_note(plan, 3);
  EXPECT_EQ(plan.steps, (std::vector<PlanStep>{
                            {"info", "Your 1 uncommitted file is set aside first and put back after"},
                            {"info", "Your 3 uncommitted files are set aside first and put back after"}}));
  EXPECT_EQ(entries_except({"a", "b", "a", "c"}, "a"), (std::vector<std::string>{"b", "c"}));
  // A line starting with "- " and followed by something means an equivalent change was found; a
  // bare "-" does not count. An error passes through untouched instead of turning into false.
  EXPECT_EQ(has_equivalent_change(std::string("+ abc\n- def\n")), true);
  EXPECT_EQ(has_equivalent_change(std::string("+ abc\n-\n")), false);
  EXPECT_EQ(has_equivalent_change(std::unexpected(std::string("bad"))), std::unexpected(std::string("bad")));
  // The empty path is dropped. b.txt is also in the state's list of uncommitted files, so it
  // carries one flag more than a.txt.
  HeadState state{"/r", "main", "h", {"b.txt"}};
  EXPECT_EQ(stash_file_entry(state, {"a.txt", "", "b.txt"}),
            (std::vector<PlanFile>{{"a.txt", "M", 0, 0, false, false, true}, {"b.txt", "M", 0, 0, false, true, true}}));
}

TEST(PlanParts, CommitListsAndCounts) {
  GitRepo repo;
  // printf turns \037 into the byte 0x1F. This is the repository's first commit, so it ends up at
  // HEAD~70 once the loop has added c1 to c70.
  repo.run("git commit -q --allow-empty -m \"$(printf 'odd\\037subject')\"");
  repo.run("for i in $(seq 1 70); do git commit -q --allow-empty -m \"c$i\"; done");
  auto commits = recent_commits(repo.path(), "HEAD");
  // The list stops at 50 commits, newest first: c70 down to c21.
  ASSERT_EQ(commits.size(), 50u);
  EXPECT_EQ(commits.front().subject, "c70");
  EXPECT_EQ(commits.back().subject, "c21");
  // The commit with the separator in its subject cannot be read, so it is left out.
  EXPECT_TRUE(recent_commits(repo.path(), "HEAD~70").empty());
  // This range holds c1 alone, the oldest commit that can be read.
  EXPECT_EQ(recent_commits(repo.path(), "HEAD~70..HEAD~69").size(), 1u);
  EXPECT_EQ(commits.front().hash.size(), 40u);
  EXPECT_EQ(count_commits(repo.path(), "HEAD~5..HEAD"), 5u);
  // A revision git can't resolve counts as zero, or as an empty list, rather than as an error.
  EXPECT_EQ(count_commits(repo.path(), "no-such..HEAD"), 0u);
  EXPECT_TRUE(recent_commits(repo.path(), "no-such").empty());
}

TEST(PlanParts, FileListsOfCommitsAndOfTheFolder) {
  GitRepo repo;
  repo.write("a.txt", "one\ntwo\n");
  repo.write("gone.txt", "x\n");
  repo.write("old.txt", "rename me\n");
  repo.commit_all("first");
  std::string first = repo.head();
  // Against "one, two" this adds two lines (three, four) and removes one (two), hence the 2 and 1
  // below.
  repo.write("a.txt", "one\nthree\nfour\n");
  // The NUL byte makes git treat bin.dat as binary, so it has no line counts. old.txt stays
  // unchanged and must not be listed.
  repo.run("git rm -q gone.txt && printf '\\0\\1' > bin.dat && git add -A && git commit -q -m second");
  EXPECT_EQ(commit_files(repo.path(), first, "HEAD"),
            (std::vector<PlanFile>{{"a.txt", "M", 2, 1}, {"bin.dat", "A", 0, 0, true}, {"gone.txt", "D", 0, 1}}));

  repo.run("git mv old.txt new.txt && echo staged > s.txt && git add s.txt && echo more >> s.txt");
  repo.write("untracked file.txt", "u\n");
  // s.txt is staged with one line and then given another; it appears once, with both lines
  // counted. The renamed file counts its single line as added, and the untracked file has zero
  // counts although it holds a line.
  EXPECT_EQ(uncommitted_files(repo.path()),
            (std::vector<PlanFile>{{"new.txt", "R", 1, 0, false, false, false},
                                   {"s.txt", "M", 2, 0, false, false, false},
                                   {"untracked file.txt", "A", 0, 0, false, false, false}}));
}

TEST(PlanParts, BranchLookups) {
  RepoWithRemote r;
  r.repo.run("git branch topic");
  auto local = resolve_branch(r.repo.path(), "topic");
  // ASSERT rather than EXPECT, because the lines below dereference the result.
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->ref, "refs/heads/topic");
  EXPECT_FALSE(local->remote);
  auto remote = resolve_branch(r.repo.path(), "origin/main");
  ASSERT_TRUE(remote.has_value());
  EXPECT_EQ(remote->ref, "refs/remotes/origin/main");
  EXPECT_EQ(remote->hash, r.repo.head());
  EXPECT_TRUE(remote->remote);
  // The name exists as a remote branch, yet the local lookup answers as if it were gone.
  EXPECT_EQ(resolve_local_branch(r.repo.path(), "origin/main"),
            std::unexpected(std::string("The branch origin/main no longer exists")));
  // Git would read "a..b" as a range and "-x" as an option, so both get a message of their own
  // instead of "no longer exists".
  EXPECT_EQ(resolve_branch(r.repo.path(), "a..b"), std::unexpected(std::string("a..b is not a branch name")));
  EXPECT_EQ(resolve_branch(r.repo.path(), "-x"), std::unexpected(std::string("-x is not a branch name")));
}

TEST(DryRun, WithAndWithoutAGivenBase) {
  GitRepo repo;
  repo.write("a.txt", "base\n");
  // Git escapes non-ASCII paths in its ordinary output, so this name shows whether the path comes
  // back as it is on disk.
  repo.write("caf\u00e9 b.txt", "base\n");
  repo.commit_all("first");
  std::string base = repo.head();
  repo.run("git switch -q -c side");
  repo.write("a.txt", "side\n");
  repo.write("caf\u00e9 b.txt", "side\n");
  repo.commit_all("side");
  repo.run("git switch -q main");
  repo.write("a.txt", "main\n");
  repo.write("caf\u00e9 b.txt", "main\n");
  repo.commit_all("main");
  auto found = merge_tree_dry_run(repo.path(), std::nullopt, "main", "side");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->conflicts, (std::vector<std::string>{"a.txt", "caf\u00e9 b.txt"}));  // each once, as itself
  EXPECT_EQ(found->tree.size(), 40u);

  // With the side's own commit as the base, only main's changes are left: a clean merge whose
  // tree is main's. Nothing visible changes on the way.
  std::string refs = repo.run("git for-each-ref");
  // rev-parse ends its output with a newline; taking 40 characters leaves just the hash.
  auto given = merge_tree_dry_run(repo.path(), repo.run("git rev-parse side").substr(0, 40), "main", "side");
  ASSERT_TRUE(given.has_value()) << given.error();
  EXPECT_TRUE(given->conflicts.empty());
  EXPECT_EQ(given->tree, repo.run("git rev-parse main^{tree}").substr(0, 40));
  // Naming the real common ancestor must give the same conflicts as letting git find it.
  auto from_base = merge_tree_dry_run(repo.path(), base, "main", "side");
  EXPECT_EQ(from_base->conflicts, found->conflicts);
  EXPECT_EQ(repo.run("git for-each-ref"), refs);
  EXPECT_EQ(repo.run("git status --porcelain"), "");

  auto bad = merge_tree_dry_run(repo.path(), std::nullopt, "main", "nothing");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("git merge-tree failed: ")) << bad.error();
  // The error is kept to one line, whatever git printed.
  EXPECT_EQ(bad.error().find('\n'), std::string::npos);
  // The wrapper turns the same failure into a fixed note instead of an error.
  EXPECT_EQ(dry_run_conflicts(repo.path(), std::nullopt, "main", "nothing").note,
            "Could not check for conflicts with this version of git");
}

TEST(SetAside, MarksItsEntryAndPutsItBack) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  HeadState clean = head_state_at_root(repo.path());
  // With nothing uncommitted no stash entry is made, and false tells the caller there is nothing
  // to put back.
  EXPECT_EQ(set_aside_changes(clean, "merging x"), false);
  repo.write("a.txt", "two\n");
  repo.write("new.txt", "untracked\n");
  // The state is read again because the earlier one was taken while the folder was clean.
  auto set = set_aside_changes(head_state_at_root(repo.path()), "merging x");
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_TRUE(*set);
  EXPECT_EQ(repo.run("git stash list --format=%gs"), "On main: Harborkit: set aside for merging x\n");
  EXPECT_EQ(repo.run("git status --porcelain"), "");  // untracked files go too
  // The flag says that something was set aside. The changes are put back and, as that works, the
  // message returns unchanged.
  EXPECT_EQ(fail_after_set_aside(repo.path(), true, "git merge failed"), "git merge failed");
  EXPECT_EQ(repo.run("git status --porcelain"), " M a.txt\n?? new.txt\n");
  // This one only builds the text: it gets no repository, so it can put nothing back and tells the
  // user where the changes are.
  EXPECT_EQ(start_failure(true, "Could not run git: x"),
            "Could not run git: x. Your uncommitted changes are under Set aside");
  EXPECT_EQ(start_failure(false, "Could not run git: x"), "Could not run git: x");
}

}  // namespace
}  // namespace hk::gitops
