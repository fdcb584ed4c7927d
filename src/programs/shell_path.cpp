#include "programs/shell_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/text.h"

namespace hk {
namespace {

Locked<ShellPathCache> g_cache;  // its lock is never held while a shell runs

// Run by the shell, this prints a line feed, the marker, the shell's PATH and a line feed,
// so whatever the start-up files print before stays on lines of its own.
std::string probe_script() { return "printf '\\n" + std::string(kShellPathMarker) + "%s\\n' \"$PATH\""; }

}  // namespace

void ShellPathCache::store(std::optional<std::string> found) {
  if (found) {
    path = std::move(found);
  } else if (probed) {
    return;
  }
  probed = true;
}

Guard<ShellPathCache> lock_shell_path_cache() { return g_cache.lock(); }

std::string login_shell() {
  if (const char* shell = std::getenv("SHELL"); shell && is_valid_utf8(shell)) return shell;
  // macOS falls back to zsh; on Linux the account's own shell is the one its PATH comes from.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell) {
    return entry->pw_shell;
  }
  return "/bin/sh";
}

std::optional<std::string> read_marked_path(std::string_view output) {
  std::string text = utf8_lossy(output);
  auto at = text.rfind(kShellPathMarker);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(at + kShellPathMarker.size());
  if (auto end = rest.find('\n'); end != std::string_view::npos) rest = rest.substr(0, end);
  if (rest.ends_with('\r')) rest.remove_suffix(1);
  std::string_view value = trim(rest);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> run_shell_probe(const ShellProbe& probe) {
  if (probe.shell.empty()) return std::nullopt;
  ProcessOptions o;
  o.argv = {probe.shell, "-ilc", probe_script()};
  o.own_group = true;
  // The whole bound covers both signals: an interactive shell ignores SIGTERM, so the grace
  // before SIGKILL is kept short and taken out of the bound.
  auto grace = std::min(std::chrono::milliseconds(200), probe.limit / 4);
  o.limit = probe.limit - grace;
  o.grace = grace;
  auto result = run_process(o);
  if (!result || result->timed_out) return std::nullopt;
  return read_marked_path(result->out);
}

std::optional<std::string> probe_login_shell_path(const ShellProbe& probe) {
  auto found = run_shell_probe(probe);
  auto locked = lock_shell_path_cache();
  locked->store(std::move(found));
  return locked->path;
}

std::optional<std::string> probe_login_shell_path() { return probe_login_shell_path(ShellProbe{login_shell()}); }

std::optional<std::string> login_shell_path() {
  {
    auto locked = lock_shell_path_cache();
    if (locked->probed) return locked->path;
  }
  return probe_login_shell_path();
}

void warm_login_shell_path() { (void)login_shell_path(); }

void set_path_env(ProcessOptions& command, std::string path) {
  command.env.push_back(EnvEdit{"PATH", std::move(path)});
}

bool is_executable(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace hk
