// git_repo.h: real git repositories in a private HOME, for every suite that needs one.
//
// Each repository lives in a TempHome (isolated git configuration) and is driven with the
// real git through sh(). The login-shell PATH cache is set to the system folders so no test
// probes the developer's own shell.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "core/process.h"
#include "programs/git_parsers.h"
#include "programs/shell_path.h"
#include "support/temp_home.h"

namespace hk {

// Readable failure messages for the records the git tests compare.
inline void PrintTo(const GitFile& f, std::ostream* os) {
  *os << "{" << f.path << " " << f.status << " +" << f.added << " -" << f.removed << (f.binary ? " binary" : "")
      << (f.staged ? " staged" : "") << "}";
}
inline void PrintTo(const StatusEntry& e, std::ostream* os) {
  *os << "{" << e.path << " " << e.code << (e.staged ? " staged" : "") << "}";
}
inline void PrintTo(const NumstatLine& n, std::ostream* os) {
  *os << "{" << n.added << " " << n.removed << (n.binary ? " binary " : " ") << n.path << "}";
}

}  // namespace hk

namespace hk::testing {

inline void use_system_shell_path() {
  auto locked = lock_shell_path_cache();
  *locked = ShellPathCache{true, std::string("/usr/local/bin:/usr/bin:/bin")};
}

struct GitRepo {
  TempHome home;
  std::filesystem::path dir;

  explicit GitRepo(const std::string& name = "repo") : dir(home.root() / name) {
    use_system_shell_path();
    // As in the application: a git that ends before reading its input fails the write that
    // feeds it, instead of ending the test.
    ignore_sigpipe();
    std::filesystem::create_directories(dir);
    run("git init -q");
  }
  /// Runs a shell line in the repository; fails the test on a non-zero exit.
  std::string run(const std::string& line) const { return sh(dir, line); }
  std::filesystem::path write(const std::string& path, const std::string& text) const {
    return write_text(dir / path, text);
  }
  void commit_all(const std::string& message) const { run("git add -A && git commit -q -m " + message); }
  std::string head() const {
    std::string out = run("git rev-parse HEAD");
    return out.substr(0, out.find('\n'));
  }
  std::string path() const { return dir.string(); }
};

/// Lines "line {i}" from first to last, each ending with a line feed.
inline std::string numbered_lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace hk::testing
