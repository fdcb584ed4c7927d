/*
 * Builds a folder tree for one test, points the process environment at it and undoes both at the
 * end. Every variable goes through set_env(), which remembers the value found first, and the
 * destructor replays those values before it deletes the tree. The environment belongs to the whole
 * process, so overlapping homes must be destroyed in reverse order of creation, as nested scopes
 * do. The free functions write, read and run commands for tests in such a folder.
 */
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "core/process.h"

namespace hk::testing {
namespace fs = std::filesystem;

TempHome::TempHome() {
  auto dir = make_private_temp_dir("hk-test-");
  if (!dir) throw std::runtime_error("no temporary folder: " + dir.error());
  root_ = *dir;
  for (const char* sub : {"home", "config", "cache", "data", "state", "runtime", "tmp"}) fs::create_directories(root_ / sub);
  // The XDG rules ask for a runtime folder that only its owner can access, whatever the umask
  // left.
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  set_env("HOME", (root_ / "home").string());
  set_env("XDG_CONFIG_HOME", (root_ / "config").string());
  set_env("XDG_CACHE_HOME", (root_ / "cache").string());
  set_env("XDG_DATA_HOME", (root_ / "data").string());
  set_env("XDG_STATE_HOME", (root_ / "state").string());
  set_env("XDG_RUNTIME_DIR", (root_ / "runtime").string());
  set_env("TMPDIR", (root_ / "tmp").string());
  set_env("GIT_CONFIG_NOSYSTEM", "1");
  set_env("GIT_CONFIG_GLOBAL", (root_ / "home" / ".gitconfig").string());
  set_env("GIT_AUTHOR_NAME", "Test Author");
  set_env("GIT_AUTHOR_EMAIL", "author@example.com");
  set_env("GIT_COMMITTER_NAME", "Test Author");
  set_env("GIT_COMMITTER_EMAIL", "author@example.com");
  write_text(root_ / "home" / ".gitconfig", "[init]\n\tdefaultBranch = main\n[user]\n\tname = Test Author\n\temail = author@example.com\n");
}

TempHome::~TempHome() {
  // An empty saved value means the variable did not exist, so it is removed rather than set to an
  // empty string.
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path TempHome::config() const { return root_ / "config" / std::string(kAppIdentifier); }

void TempHome::set_env(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change saves the old value. If a test sets TMPDIR again after the constructor
  // did, the destructor still restores the one from before this object.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

fs::path write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the text can be
  // read as soon as the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sh(const fs::path& cwd, const std::string& line) {
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", line};
  o.cwd = cwd;
  auto r = run_process(o);
  // EXPECT records the failure and lets the function go on: a command that could not run gives "",
  // one with a non-zero exit still gives its output.
  EXPECT_TRUE(r.has_value());
  if (!r) return "";
  EXPECT_EQ(r->code, 0) << line << "\n" << r->err;
  return r->out;
}

}  // namespace hk::testing
