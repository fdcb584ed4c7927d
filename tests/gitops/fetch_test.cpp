#include "gitops/fetch.h"

#include <gtest/gtest.h>

#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRecorder;
using hk::testing::GitRepo;
using hk::testing::RepoWithRemote;
using hk::testing::sh;

TEST(GitFetch, SaysHowManyRemoteBranchesChanged) {
  RepoWithRemote fixture;
  auto& repo = fixture.repo;
  auto other = fixture.other_clone();
  repo.home.set_env("GIT_SSH_COMMAND", std::nullopt);
  EXPECT_EQ(git_fetch(repo.path()), "Fetched origin. Nothing new");

  sh(other, "git commit -q --allow-empty -m one && git push -q");
  EXPECT_EQ(git_fetch(repo.path()), "Fetched origin. 1 branch has new commits");

  // A new branch and a force-push to an older commit count; a pruned branch and the
  // remote's HEAD alias do not.
  sh(other, "git push -q origin HEAD:refs/heads/doomed");
  EXPECT_EQ(git_fetch(repo.path()), "Fetched origin. 1 branch has new commits");
  // Since the last fetch, fresh is new, main has moved back one commit and doomed is gone. The
  // first two count, which gives 2.
  sh(other,
     "git push -q origin HEAD:refs/heads/fresh && git push -q --force origin HEAD~1:main && "
     "git push -q origin :doomed");
  // origin/HEAD now follows main, so counting the alias as well would turn the 2 into 3.
  repo.run("git remote set-head origin main");
  EXPECT_EQ(git_fetch(repo.path()), "Fetched origin. 2 branches have new commits");
  EXPECT_EQ(repo.run("git branch -r --list origin/doomed"), "");

  // Two remotes are named in git's order.
  sh(repo.home.root(), "git init -q --bare second.git");
  repo.run("git remote add upstream '" + (repo.home.root() / "second.git").string() + "'");
  repo.run("git push -q upstream main main:copy");
  // The push also created these two tracking refs. Without deleting them the fetch would find
  // nothing new on upstream.
  repo.run("git update-ref -d refs/remotes/upstream/main && git update-ref -d refs/remotes/upstream/copy");
  EXPECT_EQ(git_fetch(repo.path()), "Fetched origin, upstream. 2 branches have new commits");
  // Branches and files are not changed.
  EXPECT_EQ(repo.run("git status --porcelain"), "");
}

TEST(GitFetch, RefusalsAndFailures) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  {
    GitRecorder recorder(repo.home);
    EXPECT_EQ(git_fetch(repo.path()), std::unexpected(std::string("No remote to fetch from")));
    // With no remote the refusal comes before any fetch is started.
    EXPECT_EQ(recorder.count("fetch"), 0u);
  }
  hk::testing::TempHome outside;
  EXPECT_EQ(git_fetch(outside.root().string()), std::unexpected(std::string("This folder is not in a git repository")));

  repo.run("git remote add gone '" + (repo.home.root() / "missing.git").string() + "'");
  auto failed = git_fetch(repo.path());
  ASSERT_FALSE(failed.has_value());
  // git's two "fatal:" lines are joined by a space, and the advice git prints after them is left
  // out.
  EXPECT_EQ(failed.error(),
            "Fetch failed: fatal: '" + (repo.home.root() / "missing.git").string() +
                "' does not appear to be a git repository fatal: Could not read from remote repository.");
}

TEST(GitFetch, SshNeverAsks) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // A stand-in ssh that records how it was called and then fails like an unknown host.
  auto bin = repo.home.root() / "ssh-bin";
  auto record = repo.home.root() / "ssh-args";
  hk::testing::write_text(bin / "ssh", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.string() +
                                           "'\necho 'Host key verification failed.' >&2\nexit 255\n");
  fs::permissions(bin / "ssh", fs::perms::owner_all);
  repo.run("git remote add origin ssh://git.example.invalid/repo.git");
  {
    // The inner block lets go of the cache before git_fetch is called.
    auto locked = lock_shell_path_cache();
    *locked = ShellPathCache{true, bin.string() + ":/usr/local/bin:/usr/bin:/bin"};
  }
  repo.home.set_env("PATH", bin.string() + ":/usr/local/bin:/usr/bin:/bin");
  repo.home.set_env("GIT_SSH_COMMAND", std::nullopt);
  auto failed = git_fetch(repo.path());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "Fetch failed: Host key verification failed. fatal: Could not read from remote repository.");
  // BatchMode=yes makes ssh fail instead of asking for a password or a host key. The script joins
  // its arguments with spaces, so this checks the first two.
  EXPECT_TRUE(hk::testing::read_text(record).starts_with("-o BatchMode=yes ")) << hk::testing::read_text(record);

  // The user's own ssh command is passed exactly.
  fs::remove(record);
  // The script appends to its record, so the old one had to be removed first, or this check would
  // read the earlier call.
  repo.home.set_env("GIT_SSH_COMMAND", (bin / "ssh").string() + " -o UserOption=1");
  (void)git_fetch(repo.path());
  EXPECT_TRUE(hk::testing::read_text(record).starts_with("-o UserOption=1 ")) << hk::testing::read_text(record);
  // The shell path cache outlives this test, so it is set back for the next ones.
  hk::testing::use_system_shell_path();
}

}  // namespace
}  // namespace hk::gitops
