// Looking at a repository runs none of the programs its own .git/config names.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/commands.h"
#include "core/json.h"
#include "programs/git_runner.h"
#include "programs/shell_path.h"
#include "shell/command_bodies.h"
#include "support/temp_home.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using testing::sh;
using testing::write_text;

// A checkout whose config names a file-system monitor hook and a diff text conversion, each
// of which leaves a marker file when git runs it. It has a commit, a second branch, a bare
// remote, a changed tracked file, a staged change and new files. (A fetch is left out: it
// changes the repository and talks to remotes as the repository's config says, so it keeps
// git's own behaviour; what the view asks after it is the status below.)
struct UntrustedRepo {
  testing::TempHome home;
  fs::path dir = home.root() / "repo";
  fs::path marker_dir = home.root() / "markers";

  UntrustedRepo() {
    auto locked = lock_shell_path_cache();
    *locked = ShellPathCache{true, std::string("/usr/local/bin:/usr/bin:/bin")};
  }
  void build() {
    fs::create_directories(dir);
    fs::create_directories(marker_dir);
    sh(home.root(), "git init -q --bare remote.git");
    sh(dir, "git init -q -b main && git config user.email t@example.com && git config user.name Tester");
    write_text(dir / ".gitattributes", "*.txt diff=marker\n");
    write_text(dir / "a.txt", "one\n");
    write_text(dir / "b.txt", "two\n");
    sh(dir, "git add -A && git commit -q -m first && git switch -q -c feature && echo three > c.txt && "
            "git add c.txt && git commit -q -m feature && git switch -q main && echo four >> b.txt && "
            "git commit -q -am second && git remote add origin ../remote.git && git push -q origin main feature");
    write_text(dir / "a.txt", "one\nchanged\n");
    write_text(dir / "b.txt", "two\nfour\nstaged\n");
    sh(dir, "git add b.txt");
    write_text(dir / "new.txt", "new\n");
    write_text(dir / "new2.txt", "new\n");
    write_text(dir / "new3.txt", "new\n");
    fs::path hook = write_text(home.root() / "hook.sh", "#!/bin/sh\ntouch '" + (marker_dir / "fsmonitor").string() + "'\nexit 1\n");
    fs::path conv = write_text(home.root() / "conv.sh", "#!/bin/sh\ntouch '" + (marker_dir / "textconv").string() + "'\ncat \"$1\"\n");
    fs::permissions(hook, fs::perms::owner_all);
    fs::permissions(conv, fs::perms::owner_all);
    sh(dir, "git config core.fsmonitor '" + hook.string() + "' && git config diff.marker.textconv '" + conv.string() + "'");
  }
  std::vector<std::string> markers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(marker_dir)) found.push_back(entry.path().filename().string());
    return found;
  }
  void clear_markers() const {
    for (const auto& entry : fs::directory_iterator(marker_dir)) fs::remove(entry.path());
  }
  std::string head() const {
    std::string out = sh(dir, "git rev-parse HEAD");
    return out.substr(0, out.find('\n'));
  }
};

CommandResult call(std::string_view name, const std::string& args) {
  auto json = parse_json(args);
  EXPECT_TRUE(json.has_value()) << args;
  const CommandBody* body = command_body(name);
  EXPECT_NE(body, nullptr) << name;
  if (!body || !json) return std::unexpected(std::string("no call"));
  return (*body)(Args(*json, "main"));
}

TEST(ReadOnlyGit, TheRepositoryIsSetUpToLeaveMarkers) {
  // The fixture is sound: git's own status and diff run both programs.
  UntrustedRepo repo;
  repo.build();
  sh(repo.dir, "git status --porcelain >/dev/null && git diff >/dev/null");
  EXPECT_EQ(repo.markers().size(), 2u);
}

TEST(ReadOnlyGit, QueriesRunNoProgramTheRepositoryConfigNames) {
  register_command_bodies();
  UntrustedRepo repo;
  repo.build();
  const std::string cwd = repo.dir.string();
  const std::string head = repo.head();
  struct Case {
    std::string name;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"git_status", R"({"cwd":")" + cwd + R"("})"},
      {"git_branches", R"({"cwd":")" + cwd + R"("})"},
      {"git_tree", R"({"cwd":")" + cwd + R"(","all":true})"},
      {"git_file_diff", R"({"cwd":")" + cwd + R"(","path":"a.txt","staged":false})"},
      {"git_file_diff", R"({"cwd":")" + cwd + R"(","path":"b.txt","staged":true})"},
      {"git_file_diff", R"({"cwd":")" + cwd + R"(","path":"new.txt","staged":false})"},
      {"git_commit", R"({"cwd":")" + cwd + R"(","hash":")" + head + R"("})"},
      {"git_commit", R"({"cwd":")" + cwd + R"(","hash":""})"},
      {"pending_lines", R"({"cwd":")" + cwd + R"("})"},
      {"git_plan", R"({"cwd":")" + cwd + R"(","op":{"kind":"merge","from":"feature","into":"main"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    repo.clear_markers();
    auto result = call(c.name, c.args);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    EXPECT_EQ(repo.markers(), std::vector<std::string>{});
  }
}

TEST(ReadOnlyGit, QueryArgumentsTurnOffTheMonitorAndTextConversion) {
  struct Row {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Row> rows = {
      {{"status", "-z"}, {"-c", "core.fsmonitor=false", "status", "-z"}},
      {{"diff", "HEAD"}, {"-c", "core.fsmonitor=false", "diff", "--no-textconv", "HEAD"}},
      {{"--literal-pathspecs", "show", "x"}, {"-c", "core.fsmonitor=false", "--literal-pathspecs", "show", "--no-textconv", "x"}},
      {{"-c", "a.b=c", "log", "-p"}, {"-c", "core.fsmonitor=false", "-c", "a.b=c", "log", "--no-textconv", "-p"}},
      {{"stash", "show", "x"}, {"-c", "core.fsmonitor=false", "stash", "show", "x"}},
      {{}, {"-c", "core.fsmonitor=false"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in.empty() ? std::string("(none)") : row.in.front());
    EXPECT_EQ(query_args(row.in), row.out);
  }
}

}  // namespace
}  // namespace hk
