// gated_git.h: a git that stops at one chosen step until the test lets it go on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "programs/git_runner.h"
#include "programs/shell_path.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk::gitops {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A git in front of the real one that logs each run and holds every run whose arguments hold
// the given text (" merge --no-ff ", " update-ref ") while the gate file exists, so a test can
// keep one command inside its git step and change the repository meanwhile.
class GatedGit {
 public:
  GatedGit(const hk::testing::TempHome& home, const std::string& held_text)
      : bin_(home.root() / "gated-bin"), log_(home.root() / "runs.log"), gate_(home.root() / "gate"),
        held_(home.root() / "held") {
    fs::create_directories(bin_);
    hk::testing::write_text(gate_, "");
    hk::testing::write_text(bin_ / "git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log_.string() +
                                              "'\ncase \" $* \" in *'" + held_text + "'*) : > '" + held_.string() +
                                              "'; while [ -e '" + gate_.string() +
                                              "' ]; do sleep 0.02; done;; esac\nexec /usr/bin/git \"$@\"\n");
    fs::permissions(bin_ / "git", fs::perms::owner_all);
    set_path(bin_.string() + ":/usr/local/bin:/usr/bin:/bin");
  }
  ~GatedGit() {
    open();
    set_path("/usr/local/bin:/usr/bin:/bin");
  }
  GatedGit(const GatedGit&) = delete;
  GatedGit& operator=(const GatedGit&) = delete;

  bool wait_held() const { return hk::testing::eventually([&] { return fs::exists(held_); }); }
  std::size_t runs_with(const std::string& text) const {
    std::string log = fs::exists(log_) ? hk::testing::read_text(log_) : std::string();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  bool wait_runs(const std::string& text, std::size_t n) const {
    return hk::testing::eventually([&] { return runs_with(text) >= n; });
  }
  void open() const { fs::remove(gate_); }

 private:
  static void set_path(const std::string& path) {
    {
      auto locked = lock_shell_path_cache();
      *locked = ShellPathCache{true, path};
    }
    forget_git_path();
  }
  fs::path bin_, log_, gate_, held_;
};

}  // namespace hk::gitops
