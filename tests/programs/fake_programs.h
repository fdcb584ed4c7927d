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
  locked.cache.probed = true;
  locked.cache.path = std::move(path);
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

/// Waits (up to a generous 30 s) until the condition holds; false when it never did.
template <class F>
bool eventually(F condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// The pid a fake wrote to a file ("{pid}\n"), once the whole line is there; none until then.
inline std::optional<pid_t> written_pid(const std::filesystem::path& file) {
  std::string text = read_text(file);
  if (text.size() < 2 || text.back() != '\n') return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, pid);
  if (ec != std::errc() || end != text.data() + text.size() - 1 || pid <= 1) return std::nullopt;
  return pid;
}

/// True when no live process has this id (a zombie counts as gone).
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

}  // namespace hk::testing
