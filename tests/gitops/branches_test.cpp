/*
 * Builds throwaway git repositories with shell commands, lists their branches, and checks the
 * answer against git itself or against counts worked out by hand. Each row is compared with a base
 * branch, and the tests cover how that base is picked, how many rows come back, and what is said
 * about stashes, linked worktrees and a stopped merge. Counts, stash file totals and the last
 * answer outlive a call, so the tests that list branches clear them first. Some tests also watch
 * which git commands run, to show that kept results are used again.
 */
#include "gitops/branches.h"

#include <gtest/gtest.h>

#include <functional>

#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRecorder;
using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;

// The pointer leads into the list itself, so the list must outlive it. A name without a row gives
// nullptr, which also lets a test check that a ref was left out.
const BranchEntry* find_row(const BranchList& list, const std::string& name) {
  for (const auto& row : list.branches) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

TEST(BranchList, CountsAgainstTheCurrentBranchAndLocalCounterparts) {
  clear_branch_caches();
  RepoWithRemote fixture;
  auto& repo = fixture.repo;
  // origin/main gets two commits from someone else; main gets one of its own.
  auto other = fixture.other_clone();
  hk::testing::sh(other, "git commit -q --allow-empty -m r1 && git commit -q --allow-empty -m r2 && git push -q");
  // only-remote starts on top of r2, so it holds r1, r2 and r3. No local branch has its name, so
  // it is compared with the current branch instead.
  hk::testing::sh(
      other, "git switch -q -c only-remote && git commit -q --allow-empty -m r3 && git push -q -u origin only-remote");
  // The fetch must follow both pushes, or origin/only-remote would not exist here. The local
  // commit is not pushed, so main and origin/main have diverged.
  repo.run("git fetch -q && git commit -q --allow-empty -m local");
  repo.run(
      "git branch behind HEAD~1 && git branch ahead && git switch -q ahead && git commit -q --allow-empty -m a1 "
      "&& git commit -q --allow-empty -m a2 && git switch -q main");
  // Creates the alias origin/HEAD, which git lists among the remote branches but which must not
  // become a row.
  repo.run("git remote set-head origin main");

  auto list = list_branches(repo.path());
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(list->branch, "main");
  EXPECT_EQ(list->head, repo.head());
  EXPECT_EQ(list->upstream, "origin/main");
  EXPECT_FALSE(list->pushed);
  EXPECT_EQ(list->remotes, std::vector<std::string>{"origin"});
  EXPECT_EQ(find_row(*list, "origin/HEAD"), nullptr);

  // incoming counts commits the row has and its base lacks, outgoing the reverse. For
  // origin/only-remote against main that is r1, r2 and r3 on one side and "local" on the other: 3
  // and 1.
  struct Want {
    const char* name;
    bool remote;
    bool current;
    const char* base;
    std::uint32_t incoming, outgoing;
  } wants[] = {
      {"main", false, true, "main", 0, 0},
      {"ahead", false, false, "main", 2, 0},
      {"behind", false, false, "main", 0, 1},
      {"origin/main", true, false, "main", 2, 1},
      {"origin/only-remote", true, false, "main", 3, 1},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.name);
    const auto* row = find_row(*list, w.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->remote, w.remote);
    EXPECT_EQ(row->current, w.current);
    EXPECT_EQ(row->base, w.base);
    EXPECT_EQ(row->incoming, w.incoming);
    EXPECT_EQ(row->outgoing, w.outgoing);
    // rev-parse gives the tip independently of the listing; the first 40 characters are the whole
    // SHA-1 id without anything printed after it.
    EXPECT_EQ(row->tip, repo.run("git rev-parse " + std::string(w.name)).substr(0, 40));
    EXPECT_EQ(row->short_tip, row->tip.substr(0, 7));
    EXPECT_EQ(row->elsewhere, std::nullopt);
  }
  EXPECT_EQ(list->branches.front().name, "ahead");  // newest commit first
  EXPECT_EQ(find_row(*list, "main")->upstream, "origin/main");
  EXPECT_EQ(find_row(*list, "ahead")->upstream, std::nullopt);

  // Seen from a detached HEAD, every row compares with "HEAD"; a remote branch still with
  // its local counterpart.
  repo.run("git switch -q --detach main");
  auto detached = list_branches(repo.path());
  ASSERT_TRUE(detached.has_value());
  EXPECT_EQ(detached->upstream, std::nullopt);
  // HEAD sits on main's commit but not on the branch, so main is not current, and the equal
  // commits give 0 incoming.
  EXPECT_EQ(find_row(*detached, "main")->current, false);
  EXPECT_EQ(find_row(*detached, "main")->base, "HEAD");
  EXPECT_EQ(find_row(*detached, "main")->incoming, 0u);
  EXPECT_EQ(find_row(*detached, "origin/main")->base, "main");
  EXPECT_EQ(find_row(*detached, "origin/only-remote")->base, "HEAD");
}

TEST(BranchList, ARemoteNameWithASlashTakesTheLongestRemote) {
  // Both remotes are prefixes of this name. Taking "up" would leave "stream/feature/x".
  EXPECT_EQ(remote_branch_rest("up/stream/feature/x", {"up", "up/stream"}), "feature/x");
  EXPECT_EQ(remote_branch_rest("origin/feature/x", {"origin"}), "feature/x");
  // When no known remote matches, the name is cut after its first slash; a name without a slash
  // leaves nothing.
  EXPECT_EQ(remote_branch_rest("gone/topic", {"origin"}), "topic");
  EXPECT_EQ(remote_branch_rest("plain", {}), "");

  clear_branch_caches();
  RepoWithRemote fixture;
  auto& repo = fixture.repo;
  // The second remote is the same bare repository under a name with a slash, so up/stream/main
  // exists after the fetch without a push.
  repo.run("git remote add up/stream '" + fixture.remote.string() + "' && git fetch -q up/stream");
  repo.run("git branch stream/main");  // would wrongly be the base if the first "/" were taken
  auto list = list_branches(repo.path());
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(find_row(*list, "up/stream/main")->base, "main");
}

TEST(BranchList, SixtyNewestPlusTheCurrentBranch) {
  clear_branch_caches();
  GitRepo repo;
  repo.write("a.txt", "one\n");
  // The old committer date puts main last, so it would fall off the list if the current branch had
  // no place of its own.
  repo.run("git add a.txt && GIT_COMMITTER_DATE='2001-01-01T00:00:00' git commit -q -m old");
  // 100 branches, each one commit newer than the one before, all newer than main.
  repo.run(
      "for i in $(seq 100 199); do git branch b$i main && git switch -q b$i && "
      "GIT_COMMITTER_DATE=\"$((1577836800 + i)) +0000\" git commit -q --allow-empty -m c$i; done; git switch -q main");
  auto list = list_branches(repo.path());
  ASSERT_TRUE(list.has_value());
  // There are 101 candidates. The 60 newest run from b199 down to b140 (199 - 59) at indexes 0 to
  // 59, and main follows at index 60.
  ASSERT_EQ(list->branches.size(), 61u);
  EXPECT_EQ(list->branches.front().name, "b199");
  EXPECT_EQ(list->branches[59].name, "b140");
  EXPECT_EQ(list->branches.back().name, "main");
  EXPECT_TRUE(list->branches.back().current);
  EXPECT_EQ(list->branches.front().incoming, 1u);
}

TEST(BranchList, NewRepositoryStashesWorktreesAndConflicts) {
  clear_branch_caches();
  GitRepo fresh;
  // With no commit yet the branch has a name but no tip, so head is empty and there are no rows,
  // while this untracked file still counts as dirty.
  fresh.write("x.txt", "x\n");
  auto empty = list_branches(fresh.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->head, "");
  EXPECT_FALSE(empty->pushed);
  EXPECT_TRUE(empty->branches.empty());
  EXPECT_EQ(empty->busy, std::nullopt);
  EXPECT_EQ(empty->dirty, 1u);
  // The whole text is compared, so the field order and the nulls for missing values are checked
  // too.
  EXPECT_EQ(to_compact(write_record(*empty)),
            R"({"root":")" + fresh.path() +
                R"(","branch":"main","head":"","upstream":null,"pushed":false,"dirty":1,"branches":[],"stashes":[],)"
                R"("busy":null,"remotes":[]})");

  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("b.txt", "two\n");
  repo.commit_all("first");
  repo.write("a.txt", "changed\n");
  repo.write("new one.txt", "untracked\n");
  repo.write("new two.txt", "untracked\n");
  // Stashes are numbered from the newest, so this one ends up at index 2 after the next two are
  // pushed. -u takes the untracked files along.
  repo.run("git stash push -q -u -m 'with new files'");
  // For a stash made on a detached HEAD, git writes "(no branch)" where the branch name would be.
  repo.run("git switch -q --detach && echo x > b.txt && git stash push -q && git switch -q main");
  repo.write("b.txt", "plain\n");
  repo.run("git stash push -q");
  auto linked = repo.home.root() / "linked";
  repo.run("git worktree add -q -b elsewhere-branch '" + linked.string() + "'");

  auto list = list_branches(repo.path());
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->stashes.size(), 3u);
  EXPECT_EQ(list->stashes[0].index, 0u);
  EXPECT_EQ(list->stashes[0].from, "main");
  EXPECT_EQ(list->stashes[0].files, 1u);
  EXPECT_EQ(list->stashes[1].from, "(no branch)");
  EXPECT_EQ(list->stashes[2].index, 2u);
  EXPECT_EQ(list->stashes[2].message, "with new files");
  EXPECT_EQ(list->stashes[2].from, "main");
  EXPECT_EQ(list->stashes[2].files, 3u);  // the changed file and both untracked ones
  EXPECT_EQ(list->stashes[2].hash, repo.run("git rev-parse stash@{2}").substr(0, 40));
  EXPECT_EQ(find_row(*list, "elsewhere-branch")->elsewhere, linked.string());
  EXPECT_EQ(find_row(*list, "main")->elsewhere, std::nullopt);
  EXPECT_EQ(stash_files_cache_size(), 3u);

  // The linked worktree sees main elsewhere and never its own branch.
  auto from_linked = list_branches(linked.string());
  ASSERT_TRUE(from_linked.has_value());
  EXPECT_EQ(find_row(*from_linked, "main")->elsewhere, repo.path());
  EXPECT_EQ(find_row(*from_linked, "elsewhere-branch")->elsewhere, std::nullopt);

  // side and main each rewrite the only line of a.txt from the same starting commit, so the merge
  // has to stop on a conflict.
  repo.run("git switch -q -c side && echo side > a.txt && git commit -q -am side && git switch -q main");
  // git merge exits with an error on a conflict; "|| true" keeps that expected failure from
  // failing the setup command.
  repo.run("echo main > a.txt && git commit -q -am main && (git merge -q side || true)");
  auto merging = list_branches(repo.path());
  ASSERT_TRUE(merging.has_value());
  ASSERT_TRUE(merging->busy.has_value());
  EXPECT_EQ(merging->busy->kind, "merge");
  EXPECT_EQ(merging->busy->files, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(list_branches((repo.dir / "nope").string()),
            std::unexpected((repo.dir / "nope").string() + " no longer exists"));
}

TEST(BranchList, StashSubjects) {
  // The subject is split at the first ": " and the leading "On " and "WIP on " are dropped,
  // repeated ones too: "On On WIP on odd: text: more" gives "odd" and "text: more". Without a
  // colon, from is empty and the whole subject is the message.
  struct Case {
    const char* subject;
    const char* from;
    const char* message;
  } cases[] = {
      {"WIP on main: abc123 fix", "main", "abc123 fix"},
      {"On feature/x: my note", "feature/x", "my note"},
      {"WIP on (no branch): abc123 x", "(no branch)", "abc123 x"},
      {"On On WIP on odd: text: more", "odd", "text: more"},
      {"no colon here", "", "no colon here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    auto [from, message] = stash_subject_parts(c.subject);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(message, c.message);
  }
}

TEST(BranchList, ARefreshAfterNothingChangedCountsNothing) {
  clear_branch_caches();
  RepoWithRemote fixture;
  auto& repo = fixture.repo;
  // one and origin/main stay on the first commit, two is on c2 and main ends on c3. That makes two
  // different pairs of tips, with 2 commits outgoing for the first pair and 1 for the second.
  repo.run(
      "git branch one && git commit -q --allow-empty -m c2 && git branch two && git commit -q --allow-empty -m c3");
  repo.run("echo s > s.txt && git stash push -q -u");
  GitRecorder recorder(repo.home);
  auto first = list_branches(repo.path());
  ASSERT_TRUE(first.has_value());
  // This git (older than 2.41) has no "ahead-behind" atom: each pair of tips is counted once
  // with rev-list ("one" and "origin/main" share theirs).
  EXPECT_EQ(recorder.count("rev-list --left-right --count"), 2u);
  EXPECT_EQ(find_row(*first, "one")->outgoing, 2u);
  EXPECT_EQ(find_row(*first, "origin/main")->outgoing, 2u);
  EXPECT_EQ(find_row(*first, "two")->outgoing, 1u);
  EXPECT_GE(recorder.count("stash show"), 1u);

  recorder.clear();
  auto again = list_branches(repo.path());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(recorder.count("rev-list"), 0u);
  EXPECT_EQ(recorder.count("ahead-behind"), 0u);
  EXPECT_EQ(recorder.count("stash show"), 0u);
  EXPECT_GT(recorder.runs().size(), 0u);  // the recorder did see the listing runs
  EXPECT_EQ(find_row(*again, "one")->outgoing, 2u);

  // A new commit makes a new pair: only it is counted.
  repo.run("git commit -q --allow-empty -m newest");
  // Moving main changes one side of both earlier pairs, so both are counted anew: two rev-list
  // runs, and "one" goes from 2 to 3 outgoing. Clearing after the commit leaves just the listing's
  // runs in the record.
  recorder.clear();
  auto moved = list_branches(repo.path());
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(find_row(*moved, "one")->outgoing, 3u);
  EXPECT_EQ(recorder.count("rev-list --left-right --count"), 2u);
}

// The answer kept between calls is given again only while nothing changed: every kind of
// change below must show in the very next call, exactly as a listing from scratch gives it.
TEST(BranchList, AKeptAnswerGivesWayToEveryChange) {
  clear_branch_caches();
  RepoWithRemote fixture;
  auto& repo = fixture.repo;
  repo.write("sub/deep/b.txt", "b\n");
  repo.write("c.txt", "c\n");
  repo.commit_all("second");
  repo.run("git branch other && git branch side");
  // The reference answer: with the caches emptied, everything is worked out again. A failed
  // listing is reported and gives an empty string instead of being dereferenced.
  auto fresh = [&] {
    clear_branch_caches();
    auto list = list_branches(repo.path());
    EXPECT_TRUE(list.has_value());
    return list ? write_record(*list).dump() : std::string();
  };
  // The same listing with the caches left alone, so a kept answer may be used.
  auto listed = [&] {
    auto list = list_branches(repo.path());
    EXPECT_TRUE(list.has_value());
    return list ? write_record(*list).dump() : std::string();
  };

  {
    // Nothing changed: the second call gives the same answer without a status run.
    std::string first = fresh();
    GitRecorder recorder(repo.home);
    EXPECT_EQ(listed(), first);
    EXPECT_EQ(recorder.count("status"), 0u);
    EXPECT_EQ(recorder.count("for-each-ref"), 0u);
  }

  // git's user-wide ignore file lies outside the repository, so a change to it cannot be noticed
  // from the repository's own files.
  const fs::path ignore = repo.home.root() / "config" / "git" / "ignore";
  struct Case {
    const char* change;
    std::function<void()> make;
  };
  // The cases run in this order on one repository and lean on each other: the removed n.txt is the
  // one just made, stash@{1} needs both stashes before it, and the ignore pattern needs x.log.
  // Moving or dropping one can break those after it.
  const Case cases[] = {
      {"a new commit", [&] { repo.run("git commit -q --allow-empty -m third"); }},
      {"a checkout", [&] { repo.run("git checkout -q other"); }},
      {"an edit to a tracked file deep down", [&] { repo.write("sub/deep/b.txt", "b changed\n"); }},
      {"an index change alone",
       [&] { repo.run("git update-index --cacheinfo 100644,$(echo x | git hash-object -w --stdin),c.txt"); }},
      {"a new file in a new folder", [&] { repo.write("made/later/n.txt", "n\n"); }},
      {"a file gone from a folder made since", [&] { fs::remove(repo.dir / "made" / "later" / "n.txt"); }},
      {"a stash", [&] { repo.run("git stash push -q"); }},
      {"a second stash", [&] { repo.run("echo again > c.txt && git stash push -q"); }},
      {"the older stash dropped", [&] { repo.run("git stash drop -q stash@{1}"); }},
      {"an upstream set in the configuration", [&] { repo.run("git branch -q --set-upstream-to=origin/main side"); }},
      {"a new branch", [&] { repo.run("git branch newer"); }},
      {"a new untracked file", [&] { repo.write("x.log", "log\n"); }},
      {"a global ignore file that hides it",
       [&] {
         fs::create_directories(ignore.parent_path());
         hk::testing::write_text(ignore, "*.log\n");
       }},
      {"a file mode", [&] { fs::permissions(repo.dir / "c.txt", fs::perms::owner_exec, fs::perm_options::add); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    listed();
    std::string kept = listed();
    c.make();
    // This call must come before fresh(), which empties the caches; in the other order a stale
    // answer could not show up.
    std::string next = listed();
    // Makes sure the change is visible in the listing at all. Otherwise a stale answer would equal
    // the fresh one and prove nothing.
    EXPECT_NE(next, kept);
    EXPECT_EQ(next, fresh());
  }
}

TEST(BranchList, ACountGitCannotGiveIsLeftOut) {
  clear_branch_caches();
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // other stays one commit behind main: an ordinary row, to show that the uncountable one does not
  // spoil the rest.
  repo.run("git branch other && git commit -q --allow-empty -m second");
  // A branch ref that points at a file's content instead of a commit: git lists it but
  // cannot count commits on it.
  repo.run("echo text | git hash-object -w --stdin > .git/refs/heads/not-a-commit");
  auto list = list_branches(repo.path());
  ASSERT_TRUE(list.has_value()) << list.error();
  const auto* row = find_row(*list, "not-a-commit");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->incoming, std::nullopt);
  EXPECT_EQ(row->outgoing, std::nullopt);
  EXPECT_EQ(find_row(*list, "other")->outgoing, 1u);
  auto json = write_record(*list);
  // An unknown count is written as null, so a reader can tell it from a real 0.
  for (const auto& r : json["branches"]) {
    if (r["name"] == "not-a-commit") EXPECT_TRUE(r["incoming"].is_null());
  }
}

TEST(BranchList, CachesEmptyWhenFull) {
  clear_branch_caches();
  // Distinct keys fill the cache exactly to its limit. The next store empties it before adding its
  // own entry, so the size drops to 1.
  for (std::size_t i = 0; i < kCountCacheLimit; ++i) store_ahead_behind("key" + std::to_string(i), 1, 2);
  EXPECT_EQ(ahead_behind_cache_size(), kCountCacheLimit);
  store_ahead_behind("one more", 1, 2);
  EXPECT_EQ(ahead_behind_cache_size(), 1u);
  // Leaves none of these made-up entries behind for later tests in the same process.
  clear_branch_caches();
}

}  // namespace
}  // namespace hk::gitops
