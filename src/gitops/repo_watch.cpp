#include "gitops/repo_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "core/text.h"
#include "programs/git_runner.h"

namespace hk::gitops {

namespace fs = std::filesystem;

// What a configuration file was when the watch started; a file that does not exist is
// marked as missing, so its creation is a change too.
struct RepoWatch::FileMark {
  std::string path;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileMark&) const = default;
};

namespace {

// Every change that can alter what git reports: content, modes and times, names coming and
// going, and a watched folder itself being removed or moved.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

std::string expand_home(std::string_view path) {
  if (path.starts_with("~/")) return home_folder() + std::string(path.substr(1));
  return std::string(path);
}

// The configuration, ignore and attribute files outside the repository that git reads: the
// ones the repository's configuration names, and the usual places where a new one would be
// read from once it exists.
std::set<std::string> outside_files(const std::string& root) {
  std::set<std::string> files;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string git_config_dir = xdg && *xdg ? std::string(xdg) + "/git" : home_folder() + "/.config/git";
  for (const char* name : {"config", "ignore", "attributes"}) files.insert(git_config_dir + "/" + name);
  files.insert(home_folder() + "/.gitconfig");
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) files.insert(global);
  if (!std::getenv("GIT_CONFIG_NOSYSTEM")) {
    const char* system = std::getenv("GIT_CONFIG_SYSTEM");
    files.insert(system ? system : "/etc/gitconfig");
  }
  // Each entry reads "file:<path>" NUL "<key>" LF "<value>" NUL.
  if (auto listed = git_output(root, {"config", "-z", "--show-origin", "--list"})) {
    auto pieces = split(*listed, '\0');
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
      std::string_view origin = pieces[i];
      if (origin.starts_with("file:")) {
        fs::path file(std::string(origin.substr(5)));
        files.insert((file.is_absolute() ? file : fs::path(root) / file).string());
      }
      std::string_view entry = pieces[i + 1];
      auto newline = entry.find('\n');
      if (newline == std::string_view::npos) continue;
      // git lists keys lower-cased.
      std::string_view key = entry.substr(0, newline);
      if (key == "core.excludesfile" || key == "core.attributesfile") {
        fs::path file = expand_home(entry.substr(newline + 1));
        files.insert((file.is_absolute() ? file : fs::path(root) / file).string());
      }
    }
  }
  return files;
}

std::vector<RepoWatch::FileMark> mark_files(const std::set<std::string>& paths) {
  std::vector<RepoWatch::FileMark> marks;
  for (const auto& path : paths) {
    RepoWatch::FileMark mark;
    mark.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      mark.exists = true;
      mark.device = st.st_dev;
      mark.inode = st.st_ino;
      mark.size = st.st_size;
      mark.modified_ns = nanoseconds(st.st_mtim);
      mark.changed_ns = nanoseconds(st.st_ctim);
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

// Adds a watch on dir and every folder below it that is not skipped; false when a watch is
// refused or the folders are too many.
template <class Skip>
bool watch_tree(int fd, const fs::path& dir, std::size_t& watched, Skip skip) {
  if (inotify_add_watch(fd, dir.c_str(), kEvents | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) return false;
  ++watched;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    // A link to a folder is a name in its folder, not a folder of this tree.
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (skip(it->path())) {
      it.disable_recursion_pending();
      continue;
    }
    if (++watched > kMaxWatchedFolders) return false;
    if (inotify_add_watch(fd, it->path().c_str(), kEvents | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) {
      // A folder removed while the tree was walked is a change the caller's read will see.
      if (errno == ENOENT) continue;
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<RepoWatch> RepoWatch::start(const std::string& root) {
  auto dirs = git_output(root, {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"});
  if (!dirs) return nullptr;
  std::vector<fs::path> git_dirs;
  for (auto line : text_lines(*dirs)) {
    if (!trim(line).empty()) git_dirs.emplace_back(std::string(trim(line)));
  }
  if (git_dirs.empty()) return nullptr;

  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<RepoWatch> watch(new RepoWatch(fd, {}));
  std::size_t watched = 0;
  // The repository's own folders: refs, logs (the stash list), worktrees, the state of an
  // operation, the index and the configuration; the object store is left out.
  for (const auto& dir : git_dirs) {
    if (!watch_tree(fd, dir, watched, [](const fs::path& p) { return p.filename() == "objects"; })) return nullptr;
  }
  // The work tree, without the repositories inside it: a submodule's state lives in the
  // repository's own folders, and a nested repository shows only as a new folder.
  if (!watch_tree(fd, root, watched, [](const fs::path& p) { return p.filename() == ".git"; })) return nullptr;
  watch->marks_ = mark_files(outside_files(root));
  return watch;
}

RepoWatch::RepoWatch(int fd, std::vector<FileMark> marks) : fd_(fd), marks_(std::move(marks)) {}

RepoWatch::~RepoWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool RepoWatch::changed() {
  if (changed_) return true;
  // Any event at all (a lost one included: the queue's overflow is an event too) is a change;
  // the queue is read empty so the kernel never has to hold it.
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
      changed_ = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: the queue is empty; any other failure cannot vouch for anything.
    if (n < 0 && errno != EAGAIN) changed_ = true;
    break;
  }
  if (changed_) return true;
  std::set<std::string> paths;
  for (const auto& mark : marks_) paths.insert(mark.path);
  if (mark_files(paths) != marks_) changed_ = true;
  return changed_;
}

}  // namespace hk::gitops
