#include "programs/history_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/commands.h"
#include "programs/git_commands.h"
#include "support/git_repo.h"

namespace hk {

inline void PrintTo(const TreeRef& r, std::ostream* os) { *os << r.kind << ":" << r.name; }

namespace {

namespace fs = std::filesystem;
using hk::testing::GitRepo;
using hk::testing::sh;
using ::testing::UnorderedElementsAre;

GitTree tree_of(const std::string& cwd, bool all = false) {
  auto tree = git_tree_blocking(cwd, all);
  EXPECT_TRUE(tree.has_value()) << tree.error();
  return tree.value_or(GitTree{});
}

std::vector<std::string> subjects(const GitTree& tree) {
  std::vector<std::string> out;
  for (const auto& c : tree.commits) out.push_back(c.subject);
  return out;
}

// Writes n commits on top of HEAD (or as a new history) in one fast-import run.
void make_commits(const GitRepo& repo, int n) {
  std::string stream;
  for (int i = 1; i <= n; ++i) {
    std::string message = "commit " + std::to_string(i);
    stream += "commit refs/heads/main\ncommitter T <t@example.com> " + std::to_string(1700000000 + i) +
              " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    if (i == 1) stream += "M 644 inline file.txt\ndata 2\nx\n";
    stream += "\n";
  }
  hk::testing::write_text(repo.home.root() / "stream", stream);
  repo.run("git fast-import --quiet < '" + (repo.home.root() / "stream").string() + "' && git reset -q --hard main");
}

TEST(HistoryGraph, Decorations) {
  struct Case {
    std::string text;
    std::vector<TreeRef> refs;
  };
  const Case cases[] = {
      {"HEAD -> refs/heads/main, refs/remotes/origin/main, refs/remotes/origin/HEAD",
       {{"head", "main"}, {"remote", "origin/main"}}},
      {"tag: refs/tags/v1, tag: refs/tags/v1.0", {{"tag", "v1"}, {"tag", "v1.0"}}},
      {"HEAD, refs/heads/topic", {{"detached", "HEAD"}, {"branch", "topic"}}},
      {"refs/stash, grafted, replaced, refs/notes/commits", {}},
      {"", {}},
      {" , refs/heads/x ", {{"branch", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decorations(c.text), c.refs);
  }
}

TEST(HistoryGraph, LogRecords) {
  auto commit = parse_log_record("\n\nabc123\x1f" "abc\x1fp1 p2\x1fName\x1fn@e\x1f 1700000000 \x1f"
                                 "HEAD -> refs/heads/main\x1f  subject \x1f more  \t");
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->hash, "abc123");
  EXPECT_EQ(commit->short_hash, "abc");
  EXPECT_EQ(commit->parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(commit->author, "Name");
  EXPECT_EQ(commit->email, "n@e");
  EXPECT_EQ(commit->time, 1700000000);
  EXPECT_EQ(commit->refs, (std::vector<TreeRef>{{"head", "main"}}));
  EXPECT_EQ(commit->subject, "  subject \x1f more");

  auto root = parse_log_record("h\x1fs\x1f\x1f" "a\x1f" "e\x1fnot-a-number\x1f\x1fs");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->parents.empty());
  EXPECT_EQ(root->time, 0);
  EXPECT_EQ(parse_log_record("h\x1fs\x1fp\x1f" "a\x1f" "e\x1f" "1\x1f" "D"), std::nullopt);
  EXPECT_EQ(parse_log_record("\n"), std::nullopt);
}

TEST(HistoryGraph, FolderProblemsAndAnEmptyRepository) {
  GitRepo repo;
  auto gone = (repo.home.root() / "gone").string();
  EXPECT_EQ(git_tree_blocking(gone, false), std::unexpected(gone + " no longer exists"));
  fs::create_directories(repo.home.root() / "plain");
  repo.home.set_env("GIT_CEILING_DIRECTORIES", repo.home.root().string());
  EXPECT_EQ(git_tree_blocking((repo.home.root() / "plain").string(), false),
            std::unexpected(std::string("This folder is not in a git repository")));

  auto empty = tree_of(repo.path());
  EXPECT_EQ(empty.branch, "main");
  EXPECT_EQ(empty.head, "");
  EXPECT_TRUE(empty.commits.empty());
  EXPECT_FALSE(empty.clipped);
  EXPECT_EQ(empty.upstream, std::nullopt);
  EXPECT_EQ(empty.ahead, 0u);
}

TEST(HistoryGraph, FourHundredCommitsAreNotClippedButFourHundredAndOneAre) {
  GitRepo repo;
  make_commits(repo, 400);
  auto exact = tree_of(repo.path());
  EXPECT_EQ(exact.commits.size(), 400u);
  EXPECT_FALSE(exact.clipped);
  repo.run("git commit -q --allow-empty -m 'commit 401'");
  auto more = tree_of(repo.path());
  EXPECT_EQ(more.commits.size(), 400u);
  EXPECT_TRUE(more.clipped);
  EXPECT_EQ(more.commits.front().subject, "commit 401");
  EXPECT_EQ(more.commits.back().subject, "commit 2");
  EXPECT_EQ(more.commits.front().refs, (std::vector<TreeRef>{{"head", "main"}}));
}

TEST(HistoryGraph, BranchesTagsStashAndDetachedHead) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("'first  '");
  repo.run("git tag v1 && git tag v1.0");
  repo.run("git checkout -q -b other && echo 2 > b.txt && git add b.txt && git commit -q -m other-work");
  repo.run("git checkout -q main && echo 3 >> a.txt && git commit -q -am second");
  repo.run("echo dirty >> a.txt && git stash -q");
  // A file named like a revision must not make the walk ambiguous.
  repo.write("HEAD", "a file\n");

  auto only_head = tree_of(repo.path(), false);
  EXPECT_EQ(subjects(only_head), (std::vector<std::string>{"second", "first"}));
  EXPECT_THAT(only_head.commits[1].refs, UnorderedElementsAre(TreeRef{"tag", "v1"}, TreeRef{"tag", "v1.0"}));
  EXPECT_EQ(only_head.commits[1].parents, std::vector<std::string>{});
  EXPECT_EQ(only_head.commits[0].parents, std::vector<std::string>{only_head.commits[1].hash});
  EXPECT_EQ(only_head.branch, "main");
  EXPECT_EQ(only_head.head, repo.head());

  auto all = tree_of(repo.path(), true);
  auto names = subjects(all);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_NE(std::find(names.begin(), names.end(), "other-work"), names.end());
  for (const auto& c : all.commits) EXPECT_EQ(c.subject.find("WIP on"), std::string::npos);

  repo.run("git checkout -q --detach HEAD~1");
  auto detached = tree_of(repo.path(), false);
  EXPECT_EQ(detached.branch, "");
  ASSERT_EQ(detached.commits.front().refs.size(), 3u);
  EXPECT_EQ(detached.commits.front().refs[0], (TreeRef{"detached", "HEAD"}));
}

TEST(HistoryGraph, UpstreamAheadAndBehindAgainstALocalBareRemote) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("first");
  auto bare = repo.home.root() / "remote.git";
  repo.run("git init -q --bare '" + bare.string() + "' && git remote add origin '" + bare.string() +
           "' && git push -q -u origin main 2>/dev/null && git remote set-head origin main");
  auto other = repo.home.root() / "other";
  sh(repo.home.root(), "git clone -q '" + bare.string() + "' other");
  sh(other, "echo theirs > t.txt && git add t.txt && git commit -q -m theirs && git push -q origin main 2>/dev/null");
  repo.run("git fetch -q origin");
  repo.run("echo 2 >> a.txt && git commit -q -am mine1 && echo 3 >> a.txt && git commit -q -am mine2");

  auto tree = tree_of(repo.path(), true);
  EXPECT_EQ(tree.upstream, "origin/main");
  EXPECT_EQ(tree.ahead, 2u);
  EXPECT_EQ(tree.behind, 1u);
  bool remote_ref = false;
  for (const auto& c : tree.commits) {
    for (const auto& r : c.refs) {
      EXPECT_NE(r.name, "origin/HEAD");
      if (r == TreeRef{"remote", "origin/main"}) remote_ref = true;
    }
  }
  EXPECT_TRUE(remote_ref);

  // The upstream branch goes away on the remote: no upstream any more.
  repo.run("git update-ref -d refs/remotes/origin/main");
  auto gone = tree_of(repo.path(), false);
  EXPECT_EQ(gone.upstream, std::nullopt);
  EXPECT_EQ(gone.ahead, 0u);
  EXPECT_EQ(gone.behind, 0u);
}

TEST(HistoryGraph, AnUpstreamWhoseCountFailsIsNotShownAsLevel) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("first");
  // The upstream names a commit that is not in the repository, so rev-list cannot count.
  repo.run("git update-ref refs/remotes/origin/main HEAD && git config branch.main.remote origin && "
           "git config branch.main.merge refs/heads/main && git config remote.origin.url /nowhere && "
           "git config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'");
  repo.run("printf '%s\\n' 0123456789012345678901234567890123456789 > .git/refs/remotes/origin/main");
  auto tree = git_tree_blocking(repo.path(), false);
  ASSERT_TRUE(tree.has_value()) << tree.error();
  EXPECT_EQ(tree->upstream, "origin/main");
  EXPECT_EQ(tree->ahead, std::nullopt);
  EXPECT_EQ(tree->behind, std::nullopt);
  EXPECT_NE(to_compact(git_tree_json(*tree)).find(R"("upstream":"origin/main","ahead":null,"behind":null)"),
            std::string::npos);
}

TEST(HistoryGraph, WorktreesWithDirtyCountsAndTheCurrentOne) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("first");
  auto linked = repo.home.root() / "linked";
  auto deleted = repo.home.root() / "deleted";
  repo.run("git worktree add -q -b feature '" + linked.string() + "' && git worktree add -q --detach '" +
           deleted.string() + "'");
  fs::remove_all(deleted);
  sh(linked, "echo change >> a.txt && echo new > n1.txt && mkdir d && echo x > d/n2.txt");
  repo.write("main-new.txt", "x\n");

  auto tree = tree_of(linked.string());
  EXPECT_EQ(tree.root, fs::canonical(linked).string());
  EXPECT_EQ(tree.branch, "feature");
  ASSERT_EQ(tree.worktrees.size(), 2u);
  EXPECT_EQ(tree.worktrees[0].path, fs::canonical(repo.dir).string());
  EXPECT_EQ(tree.worktrees[0].branch, "main");
  EXPECT_EQ(tree.worktrees[0].dirty, 1u);
  EXPECT_FALSE(tree.worktrees[0].current);
  EXPECT_EQ(tree.worktrees[1].path, fs::canonical(linked).string());
  EXPECT_EQ(tree.worktrees[1].branch, "feature");
  EXPECT_EQ(tree.worktrees[1].head, repo.head());
  EXPECT_EQ(tree.worktrees[1].dirty, 3u);
  EXPECT_TRUE(tree.worktrees[1].current);
}

TEST(HistoryGraph, CommandBodyAnswersJsonInOrder) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("first");
  register_git_commands();
  const CommandBody* body = command_body("git_tree");
  ASSERT_NE(body, nullptr);
  Json args = {{"cwd", repo.path()}, {"all", false}};
  auto answer = (*body)(Args(args, "main"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "branch", "head", "upstream", "ahead", "behind", "commits",
                                            "worktrees", "clipped"}));
  const Json& commit = (*answer)["commits"][0];
  std::vector<std::string> commit_keys;
  for (const auto& [key, value] : commit.items()) commit_keys.push_back(key);
  EXPECT_EQ(commit_keys, (std::vector<std::string>{"hash", "short", "parents", "author", "email", "time", "subject",
                                                   "refs"}));
  EXPECT_EQ(to_compact(commit["refs"]), R"([{"kind":"head","name":"main"}])");
  EXPECT_EQ((*answer)["upstream"], nullptr);
  EXPECT_EQ(to_compact((*answer)["worktrees"][0]),
            R"({"path":")" + fs::canonical(repo.dir).string() + R"(","branch":"main","head":")" + repo.head() +
                R"(","dirty":0,"current":true})");
}

}  // namespace
}  // namespace hk
