/*
 * Works out the application's folders from environment variables, falling back to the home folder
 * and, for run-time files, at last to a fresh temporary folder. A variable counts only when it
 * holds an absolute path. config_dir and private_runtime_dir may create folders on the way, while
 * cache_dir just names one.
 */
#include "core/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/files.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = env_path("HOME")) return home;
  struct passwd* pw = ::getpwuid(::getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  // create_directories leaves the mode of an existing folder alone and the umask shapes that of a
  // new one, so the mode is set in both cases. Parents keep theirs.
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno_text(errno));
  return {};
}

std::optional<fs::path> config_dir() {
  std::optional<fs::path> base = env_path("XDG_CONFIG_HOME");
  if (!base) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    base = *home / ".config";
  }
  fs::path dir = *base / kAppIdentifier;
  (void)ensure_private_dir(dir);
  return dir;
}

std::optional<fs::path> cache_dir() {
  std::optional<fs::path> base = env_path("XDG_CACHE_HOME");
  if (!base) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    base = *home / ".cache";
  }
  return *base / kAppIdentifier;
}

std::expected<fs::path, std::string> make_private_temp_dir(std::string_view prefix) {
  fs::path base = env_path("TMPDIR").value_or("/tmp");
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's, so it needs a writable copy that ends in a
  // null.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return std::unexpected(errno_text(errno));
  return fs::path(buf.data());
}

fs::path private_runtime_dir() {
  if (auto runtime = env_path("XDG_RUNTIME_DIR")) {
    struct stat st {};
    // A folder that belongs to another user, or a path that is no folder, is passed over for the
    // state folder.
    if (::stat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return *runtime;
  }
  std::optional<fs::path> state = env_path("XDG_STATE_HOME");
  if (!state) {
    if (auto home = home_dir()) state = *home / ".local" / "state";
  }
  if (state) {
    fs::path dir = *state / kAppIdentifier;
    if (ensure_private_dir(dir)) return dir;
  }
  if (auto temp = make_private_temp_dir("harborkit-")) return *temp;
  // The answer has no error form, so when no folder could be made the caller still gets a path.
  return fs::path("/nonexistent");
}

}  // namespace hk
