// repo_fixture.h: the run fixture with a real git repository beside the task store.
//
// The repository "repo" (branch main, one commit, a subfolder packages/web) lives in the
// test's private HOME, so git reads no configuration but the test's own. Task worktrees go
// to the store's configuration folder, under worktrees/repo/.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_fixture.h"
#include "support/temp_home.h"
#include "tasks/task_create.h"
#include "trackers/trackers_store.h"

namespace hk::testing {

struct RepoHome : RunHome {
  std::filesystem::path repo;

  RepoHome() {
    repo = store.home.root() / "repo";
    std::filesystem::create_directories(repo / "packages" / "web");
    sh(repo, "git init -q -b main");
    write_text(repo / "README.md", "hello\n");
    write_text(repo / "packages" / "web" / "index.js", "one\n");
    sh(repo, "git add -A && git commit -q -m Start");
  }
  ~RepoHome() { *trackers::lock_trackers() = trackers::TrackersState{}; }

  std::string git(const std::filesystem::path& dir, const std::string& line) { return sh(dir, "git " + line); }
  bool has_branch(const std::string& name) {
    return std::system(("git -C '" + repo.string() + "' rev-parse -q --verify 'refs/heads/" + name + "' >/dev/null")
                           .c_str()) == 0;
  }
  std::filesystem::path worktrees() const { return store.dir / "worktrees" / "repo"; }

  /// A held task in its own worktree of the repository (so nothing starts).
  Task held(const std::string& prompt, const std::string& project, std::optional<std::string> branch = std::nullopt) {
    NewTask nt;
    nt.project = project;
    nt.agent = "claude";
    nt.prompt = prompt;
    nt.worktree = true;
    Extra extra;
    extra.hold = true;
    extra.branch = std::move(branch);
    auto made = create_task_blocking(nt, extra);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    return made.value_or(Task{});
  }
};

}  // namespace hk::testing
