// gitops_fixtures.h: repositories and a recording git for the git-workspace tests.
//
// Builds on the real repositories of GitRepo (a private HOME, the system's git). A bare
// "remote" lives beside the repository in the same temporary folder. GitRecorder puts a
// git in front of the real one that writes each run's arguments to a file, so a test can
// count exactly which git processes a call started.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gitops/plan.h"
#include "gitops/repo_state.h"
#include "gitops/run_result.h"
#include "gitops/status.h"
#include "programs/git_runner.h"
#include "support/git_repo.h"

namespace hk::gitops {

inline void PrintTo(const GitFile& f, std::ostream* os) {
  *os << "{" << f.path << " " << f.status << " +" << f.added << " -" << f.removed << (f.binary ? " binary" : "") << "}";
}
inline void PrintTo(const Undo& u, std::ostream* os) {
  *os << "{" << u.kind << " " << u.branch << " " << u.before << " " << u.after << "}";
}

}  // namespace hk::gitops

namespace hk::testing {

/// A repository with one commit of "a.txt" on main, and a bare remote "origin" it pushed to.
struct RepoWithRemote {
  GitRepo repo;
  std::filesystem::path remote;

  RepoWithRemote() : remote(repo.home.root() / "remote.git") {
    sh(repo.home.root(), "git init -q --bare remote.git");
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    repo.run("git remote add origin '" + remote.string() + "' && git push -q -u origin main");
  }
  /// A second clone of the remote, for pushing from "someone else".
  std::filesystem::path other_clone() const {
    auto dir = repo.home.root() / "other";
    if (!std::filesystem::exists(dir)) sh(repo.home.root(), "git clone -q '" + remote.string() + "' other");
    return dir;
  }
};

/// Puts a recording git in front of the real one for its lifetime.
class GitRecorder {
 public:
  explicit GitRecorder(const TempHome& home) : dir_(home.root() / "recording-bin"), log_(home.root() / "git-runs.log") {
    std::filesystem::create_directories(dir_);
    write_text(dir_ / "git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log_.string() + "'\nexec /usr/bin/git \"$@\"\n");
    std::filesystem::permissions(dir_ / "git", std::filesystem::perms::owner_all);
    set_path(dir_.string() + ":/usr/local/bin:/usr/bin:/bin");
  }
  ~GitRecorder() { set_path("/usr/local/bin:/usr/bin:/bin"); }
  GitRecorder(const GitRecorder&) = delete;
  GitRecorder& operator=(const GitRecorder&) = delete;

  /// The runs recorded so far, one line of arguments each.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::string text = read_text(log_);
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  /// Runs whose arguments contain the text.
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& run : runs()) n += run.find(text) != std::string::npos;
    return n;
  }
  void clear() const { std::filesystem::remove(log_); }

 private:
  static void set_path(const std::string& path) {
    {
      auto locked = lock_shell_path_cache();
      *locked = ShellPathCache{true, path};
    }
    forget_git_path();
  }
  std::filesystem::path dir_, log_;
};

/// The lines of a text, each without its line break; a last line without one is left out.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

/// The full hash a name stands for in the repository.
inline std::string rev(const GitRepo& repo, const std::string& name) {
  std::string out = repo.run("git rev-parse " + name);
  return out.substr(0, out.find('\n'));
}

/// A plan's steps as "kind: text", for comparing in one assertion.
inline std::vector<std::string> step_texts(const gitops::GitPlan& plan) {
  std::vector<std::string> texts;
  for (const auto& s : plan.steps) texts.push_back(s.kind + ": " + s.text);
  return texts;
}

}  // namespace hk::testing
