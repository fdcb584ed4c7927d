#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <random>

#include <fmt/format.h>

#include "core/time.h"

namespace hk {
namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

std::expected<std::string, std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(errno_text(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

namespace {

std::expected<void, std::string> write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Follows symbolic links so that a linked file is replaced at its target.
fs::path resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    fs::path target = fs::read_symlink(current, ec);
    if (ec) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

// Writes the data whole to a fresh temporary file beside target, flushed to the disk, with
// the given mode; answers its path.
std::expected<fs::path, std::string> write_temp_beside(const fs::path& target, std::string_view data, mode_t mode) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  int fd = -1;
  fs::path temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / fmt::format(".{}.tmp-{}-{}-{:x}", target.filename().string(), ::getpid(), counter++, rd());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  if (fd < 0) return std::unexpected("Could not create a temporary file.");
  auto fail = [&](std::string err) -> std::expected<fs::path, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(err));
  };
  if (auto w = write_fd(fd, data); !w) return fail(w.error());
  if (::fchmod(fd, mode) != 0) return fail(errno_text(errno));
  if (::fsync(fd) != 0) return fail(errno_text(errno));
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(err));
  }
  return temp;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view data) {
  fs::path target = resolve_links(path);
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  auto temp = write_temp_beside(target, data, mode);
  if (!temp) return std::unexpected(temp.error());
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return std::unexpected(errno_text(err));
  }
  return {};
}

std::expected<bool, std::string> write_new_file(const fs::path& path, std::string_view data) {
  auto temp = write_temp_beside(path, data, 0600);
  if (!temp) return std::unexpected(temp.error());
  // link() never replaces an existing name, so the file appears whole or not at all.
  int linked = ::link(temp->c_str(), path.c_str());
  int err = errno;
  ::unlink(temp->c_str());
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  return std::unexpected(errno_text(err));
}

std::expected<fs::path, std::string> create_unique_file(const fs::path& dir, std::string_view stem,
                                                        std::int64_t stamp, std::string_view ext,
                                                        std::string_view data) {
  for (int n = 0; n < 10000; ++n) {
    fs::path path = dir / (n == 0 ? fmt::format("{}{}{}", stem, stamp, ext) : fmt::format("{}{}-{}{}", stem, stamp, n, ext));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno_text(errno));
    }
    auto w = write_fd(fd, data);
    ::close(fd);
    if (!w) {
      ::unlink(path.c_str());
      return std::unexpected(w.error());
    }
    return path;
  }
  return std::unexpected("Could not find a free file name.");
}

std::expected<fs::path, std::string> set_aside_broken(const fs::path& path) {
  std::int64_t stamp = now_ms();
  for (int n = 0; n < 10000; ++n) {
    fs::path aside = path;
    aside += n == 0 ? fmt::format(".broken-{}", stamp) : fmt::format(".broken-{}-{}", stamp, n);
    // link() never replaces an existing name; the original is removed only once the copy exists.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno == EEXIST) continue;
    if (::rename(path.c_str(), aside.c_str()) == 0) return aside;  // file systems without hard links
    return std::unexpected(errno_text(errno));
  }
  return std::unexpected("Could not find a free file name.");
}

}  // namespace hk
