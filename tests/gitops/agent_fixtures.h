// agent_fixtures.h: a real repository with the fake agent programs of tests/fakes.
//
// The fakes sit in a bin folder on the login-shell PATH (so ask_agent finds them and git is
// still the system's), record their arguments and standard input under rec/, and answer
// $HK_FAKE_ANSWER. A test removes one of them to play a program that is not installed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_programs.h"
#include "support/git_repo.h"

namespace hk::testing {

struct AgentRepo {
  GitRepo repo;
  std::filesystem::path bin;
  std::filesystem::path rec;

  AgentRepo() {
    bin = link_fakes(repo.home, "bin", {{"claude", "claude"}, {"codex", "codex"}});
    rec = repo.home.root() / "rec";
    std::filesystem::create_directories(rec);
    repo.home.set_env("HK_FAKE_DIR", rec.string());
    set_login_path(bin.string() + ":/usr/local/bin:/usr/bin:/bin");
  }
  ~AgentRepo() { use_system_shell_path(); }
  AgentRepo(const AgentRepo&) = delete;
  AgentRepo& operator=(const AgentRepo&) = delete;

  std::filesystem::path home() const { return repo.home.home(); }
  void answer(const std::string& text) { repo.home.set_env("HK_FAKE_ANSWER", text); }
  void mode(const std::string& mode) { repo.home.set_env("HK_FAKE_MODE", mode); }
  void uninstall(const std::string& program) { std::filesystem::remove(bin / program); }
  /// How many times the program ran.
  std::size_t runs(const std::string& program) const { return files_like(rec, program + "-", ".argv").size(); }
  /// The prompt the program was given on its only run.
  std::string prompt(const std::string& program = "claude") const {
    auto files = files_like(rec, program + "-", ".stdin");
    EXPECT_EQ(files.size(), 1u) << program;
    return files.empty() ? "" : read_text(files.front());
  }
  /// The arguments of the program's only run.
  std::vector<std::string> argv(const std::string& program = "claude") const {
    auto files = files_like(rec, program + "-", ".argv");
    EXPECT_EQ(files.size(), 1u) << program;
    return files.empty() ? std::vector<std::string>{} : read_argv(files.front());
  }
};

}  // namespace hk::testing
