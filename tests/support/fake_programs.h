// fake_programs.h: helpers for tests that run the fake programs of tests/fakes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/shell_path.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk::testing {

inline std::filesystem::path fakes_dir() { return HK_TEST_FAKES_DIR; }

/// Links fakes into a fresh folder under the test's root: {name in the folder, fake's file}.
inline std::filesystem::path link_fakes(const TempHome& home, const std::string& folder,
                                        const std::vector<std::pair<std::string, std::string>>& links) {
  auto dir = home.root() / folder;
  std::filesystem::create_directories(dir);
  for (const auto& [name, fake] : links) std::filesystem::create_symlink(fakes_dir() / fake, dir / name);
  return dir;
}

/// Sets the process-wide login-shell PATH as if the probe had answered it (none: no PATH).
inline void set_login_path(std::optional<std::string> path) {
  auto locked = lock_shell_path_cache();
  locked->probed = true;
  locked->path = std::move(path);
}

/// A recorded argument vector (NUL-separated).
inline std::vector<std::string> read_argv(const std::filesystem::path& file) {
  std::string text = read_text(file);
  std::vector<std::string> out;
  std::string arg;
  for (char c : text) {
    if (c == '\0') {
      out.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  return out;
}

/// The files of a folder whose names start with prefix and end with suffix, sorted.
inline std::vector<std::filesystem::path> files_like(const std::filesystem::path& dir, const std::string& prefix,
                                                     const std::string& suffix) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    auto name = e.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace hk::testing
