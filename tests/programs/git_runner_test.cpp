#include "programs/git_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/git_repo.h"
#include "programs/shell_path.h"
#include "support/log_capture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRepo;
using hk::testing::TempHome;
using hk::testing::write_text;

TEST(GitRunner, GitOutputAnswersStandardOutputOrTheError) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  EXPECT_EQ(git_output(repo.path(), {"log", "--format=%s"}), "first\n");

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"rev-parse", "--verify", "no-such-ref"}, "fatal: Needed a single revision"},
      // Credentials in git's words are masked.
      {{"show-ref", "--verify", "https://alice:s3cret@example.com/r"},
       "fatal: 'https://***@example.com/r' - not a valid ref"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(git_output(repo.path(), c.args), std::unexpected(c.error));
  }

  // A run that writes only to standard output and exits with status 1: its output is no
  // explanation.
  repo.write("b.txt", "two\n");
  auto quiet = git_output(repo.path(), {"diff", "--no-index", "a.txt", "b.txt"});
  EXPECT_EQ(quiet, std::unexpected(std::string("git diff failed")));
}

TEST(GitRunner, RunGitKeepsTheExitStatusAndTrimsOnlyStandardError) {
  GitRepo repo;
  auto result = run_git(repo.path(), {"rev-parse", "--verify", "nothing"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->code, 128);
  EXPECT_EQ(result->err, "fatal: Needed a single revision");
  auto dir = run_git(repo.path(), {"rev-parse", "--git-dir"});
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->out, ".git\n");
  EXPECT_EQ(dir->code, 0);
}

TEST(GitRunner, PathsAreLiteral) {
  GitRepo repo;
  repo.write("a*", "star\n");
  repo.write("ab", "other\n");
  repo.commit_all("first");
  repo.write("a*", "star changed\n");
  repo.write("ab", "other changed\n");
  // "a*" as a pattern would also name "ab".
  EXPECT_EQ(git_output(repo.path(), {"diff", "--name-only", "--", "a*"}), "a*\n");
  auto patterns = run_git(repo.path(), {"diff", "--name-only", "--", "a*"}, {}, Pathspecs::patterns);
  ASSERT_TRUE(patterns.has_value());
  EXPECT_EQ(patterns->out, "a*\nab\n");
}

TEST(GitRunner, ReadOnlyQueriesTakeNoOptionalLocks) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  auto index = repo.dir / ".git" / "index";
  // Touching the file makes its cached stat data stale; a status with optional locks would
  // rewrite the index to refresh it.
  repo.run("touch -d '2001-01-01' a.txt");
  auto before = fs::last_write_time(index);
  auto stat_before = hk::testing::read_text(index);
  ASSERT_TRUE(git_output(repo.path(), {"status", "--porcelain=v1"}).has_value());
  EXPECT_EQ(hk::testing::read_text(index), stat_before);
  EXPECT_EQ(fs::last_write_time(index), before);
}

TEST(GitRunner, RunGitPathsSplitsLongListsAndFailsWhole) {
  GitRepo repo;
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) paths.push_back("file-" + std::to_string(i) + ".txt");
  for (const auto& p : paths) repo.write(p, p + "\n");
  auto listed = run_git_paths(repo.path(), {"ls-files", "--others"}, paths);
  EXPECT_EQ(listed, "file-0.txt\nfile-1.txt\nfile-2.txt\n");
  EXPECT_EQ(run_git_paths(repo.path(), {"rev-parse", "--verify", "nothing"}, paths), std::nullopt);
}

TEST(GitRunner, ChunksStayWithinTheBudgetAndKeepTheOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) paths.push_back("folder/file-" + std::to_string(i));
  paths.push_back(std::string(3000, 'x'));
  const std::size_t budget = 2048;
  auto chunks = chunk_paths(paths, budget);
  std::vector<std::string> joined;
  for (const auto& chunk : chunks) {
    ASSERT_FALSE(chunk.empty());
    std::size_t bytes = 0;
    for (const auto& p : chunk) bytes += p.size() + 1 + sizeof(char*);
    if (chunk.size() > 1) {
      EXPECT_LE(bytes, budget);
    }
    joined.insert(joined.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(joined, paths);
  EXPECT_EQ(chunks.back(), std::vector<std::string>{std::string(3000, 'x')});
  EXPECT_TRUE(chunk_paths({}).empty());
}

TEST(GitRunner, RepoRootAnswersTheTopFolderOrASentence) {
  GitRepo repo;
  fs::create_directories(repo.dir / "sub" / "deeper");
  auto top = repo_root((repo.dir / "sub" / "deeper").string());
  EXPECT_EQ(top, fs::canonical(repo.dir).string());

  auto missing = (repo.home.root() / "gone").string();
  EXPECT_EQ(repo_root(missing), std::unexpected(missing + " no longer exists"));
  auto file = write_text(repo.dir / "file.txt", "x").string();
  EXPECT_EQ(repo_root(file), std::unexpected(file + " no longer exists"));

  fs::create_directories(repo.home.root() / "plain");
  repo.home.set_env("GIT_CEILING_DIRECTORIES", repo.home.root().string());
  EXPECT_EQ(repo_root((repo.home.root() / "plain").string()),
            std::unexpected(std::string("This folder is not in a git repository")));
}

TEST(GitRunner, ErrorTextIsFriendlyOrTheFirstThreeMeaningfulLines) {
  struct Case {
    const char* name;
    std::string error;
    std::string shown;
  };
  const Case cases[] = {
      {"empty", "", "Friendly."},
      {"not a repository", "fatal: not a git repository (or any of the parent directories): .git", "Friendly."},
      {"capitals", "fatal: NOT A Git REPOSITORY", "Friendly."},
      {"ten lines, the third empty", "l1\nl2\n\nl4\r\n  l5  \nl6\nl7\nl8\nl9\nl10", "l1 l2 l4"},
      {"one line", "  error: pathspec 'x' did not match  ", "error: pathspec 'x' did not match"},
      {"hints left out", "hint: try this\nerror: the real one", "error: the real one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(git_error_text(c.error, "Friendly."), c.shown);
  }
}

TEST(GitRunner, LoggedErrorsHaveCredentialsMasked) {
  hk::testing::capture_log();
  auto shown = git_error_text("fatal: unable to access 'https://alice:s3cret@example.com/r.git/': denied", "F.");
  std::string logged = hk::testing::captured_log();
  EXPECT_EQ(shown, "fatal: unable to access 'https://alice:s3cret@example.com/r.git/': denied");
  EXPECT_NE(logged.find("git: fatal: unable to access 'https://***@example.com/r.git/': denied"), std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("s3cret"), std::string::npos);
}

TEST(GitRunner, MaskCredentials) {
  struct Case {
    std::string text;
    std::string masked;
  };
  const Case cases[] = {
      {"https://user:pass@host/x", "https://***@host/x"},
      {"ssh://token@host:22/x and http://a:b@c", "ssh://***@host:22/x and http://***@c"},
      {"https://host/path@not-user", "https://host/path@not-user"},
      {"git@github.com:me/repo.git", "git@github.com:me/repo.git"},
      {"no url here", "no url here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mask_credentials(c.text), c.masked);
  }
}

TEST(GitRunner, StartLineShowsTheSubcommandButNeverFreeText) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  const Case cases[] = {
      {{"/usr/bin/git", "-C", "/some/repo", "--literal-pathspecs", "status"}, "proc: git status (label-a, no window)"},
      {{"/usr/bin/git", "-C", "/some/repo", "commit"}, "proc: git commit (label-b, no window)"},
      {{"/usr/bin/git", "-C", "/some/repo", "/a/path"}, "proc: git \u2026 (label-c, no window)"},
      {{"/usr/bin/claude", "a message with blanks"}, "proc: claude \u2026 (label-d, no window)"},
      {{"/usr/bin/tool", "back\\slash"}, "proc: tool \u2026 (label-e, no window)"},
      {{"/usr/bin/git"}, "proc: git  (label-f, no window)"},
      {{"/usr/bin/git", "-C", "/r", "--literal-pathspecs", "-c", "core.fsmonitor=false", "diff", "--no-textconv"},
       "proc: git diff (label-g, no window)"},
      {{"/bin/sh", "-c", "echo hi"}, "proc: sh -c (label-h, no window)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ProcessOptions command;
    command.argv = c.argv;
    hk::testing::capture_log();
    log_process(command, c.line.substr(c.line.find("(label-") + 1, 7));
    std::string logged = hk::testing::captured_log();
    EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
  }
}

TEST(GitRunner, FindsGitInTheLoginShellPathAndSearchesAgainWhenItGoes) {
  TempHome home;
  auto first = home.root() / "first";
  auto second = home.root() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  fs::create_symlink("/usr/bin/git", first / "git");
  fs::create_symlink("/usr/bin/git", second / "git");
  // Relative and empty entries are passed over.
  *lock_shell_path_cache() =
      ShellPathCache{true, "bin::" + first.string() + ":" + second.string() + ":/usr/bin:/bin"};
  forget_git_path();

  hk::testing::capture_log();
  EXPECT_EQ(git_program(), (first / "git").string());
  EXPECT_EQ(git_program(), (first / "git").string());
  fs::remove(first / "git");
  EXPECT_EQ(git_program(), (second / "git").string());
  std::string logged = hk::testing::captured_log();
  EXPECT_NE(logged.find("git: " + (first / "git").string()), std::string::npos) << logged;
  EXPECT_NE(logged.find("git: " + (second / "git").string()), std::string::npos) << logged;
  EXPECT_EQ(logged.find("git: " + (first / "git").string()), logged.rfind("git: " + (first / "git").string()));

  // No git anywhere: the bare name is started and fails to start.
  fs::remove(second / "git");
  *lock_shell_path_cache() = ShellPathCache{true, first.string()};
  EXPECT_EQ(git_program(), "git");
  auto result = run_git(home.root().string(), {"status"});
  EXPECT_EQ(result, std::unexpected(std::string("Could not run git: No such file or directory")));

  hk::testing::use_system_shell_path();
  forget_git_path();
}

TEST(GitRunner, PromptsAreOffAndTheLoginShellPathReachesGit) {
  GitRepo repo;
  repo.write("a.txt", "x\n");
  repo.commit_all("first");
  // An alias to a shell command shows the environment git passes on.
  repo.run("git config alias.env '!printf \"%s|%s\" \"$GIT_TERMINAL_PROMPT\" \"$PATH\"'");
  *lock_shell_path_cache() = ShellPathCache{true, "/usr/bin:/bin:/from/login/shell"};
  auto out = git_output(repo.path(), {"env"});
  hk::testing::use_system_shell_path();
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->starts_with("0|")) << *out;
  EXPECT_NE(out->find("/from/login/shell"), std::string::npos) << *out;
}

}  // namespace
}  // namespace hk
