#include "core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/locked.h"
#include "core/time.h"

namespace hk {
namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

FileError system_error(int err) { return FileError{FileError::Kind::System, err, errno_text(err), {}}; }

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
const WriteCalls kSystemCalls{system_open, ::fsync, ::rename};
std::atomic<const WriteCalls*> g_write_calls{&kSystemCalls};

const WriteCalls& calls() { return *g_write_calls.load(std::memory_order_acquire); }

}  // namespace

void set_write_calls(const WriteCalls* calls) { g_write_calls.store(calls ? calls : &kSystemCalls); }

std::expected<UniqueFd, FileError> open_regular_file(const fs::path& path, LinkRule links) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one for ever.
  const int no_follow = links == LinkRule::Refuse ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow));
  if (fd.get() < 0) return std::unexpected(system_error(errno));
  // The descriptor itself is checked, so a file swapped after a look at the path changes nothing.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_error(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(FileError{FileError::Kind::NotRegular, 0, "Not a regular file", {}});
  }
  // Reads of a regular file never block anyway; clearing the flag keeps them ordinary.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, FileError> read_regular_file(const fs::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  // One allocation of the known size, read straight into place: a large store file is then
  // neither copied through a small buffer nor moved while its string grows.
  struct stat st {};
  std::size_t expected = ::fstat(fd->get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::string data;
  data.reserve(expected + kReadSlack);
  data.resize(expected);
  std::size_t used = 0;
  while (used < data.size()) {
    ssize_t n = ::read(fd->get(), data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  // A file that grew since, or one whose size is not known ahead (/proc), is read to its end.
  if (used == expected) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd->get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(system_error(errno));
      if (n == 0) break;
      std::size_t at = data.size();
      // Room for the block and the slack, growing geometrically.
      if (data.capacity() < at + static_cast<std::size_t>(n) + kReadSlack) data.reserve(2 * (at + sizeof buf) + kReadSlack);
      data.resize(at + static_cast<std::size_t>(n));
      std::memcpy(data.data() + at, buf, static_cast<std::size_t>(n));
    }
  }
  return data;
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  auto data = read_regular_file(path);
  if (!data) return std::unexpected(std::move(data.error().text));
  return std::move(*data);
}

std::expected<std::string, FileError> read_up_to(int fd, std::uint64_t most) {
  // The known size, when there is one, sizes the buffer: small files take one allocation
  // and none is cleared before it is read into.
  struct stat st {};
  const std::uint64_t hint =
      ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) + 1 : std::uint64_t{1} << 16;
  std::string data;
  std::size_t have = 0;
  bool failed = false;
  int error = 0;
  while (have < most && !failed) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(most, std::max<std::uint64_t>(hint, 2 * have)));
    bool ended = false;
    data.reserve(room + kReadSlack);
    data.resize_and_overwrite(room, [&](char* bytes, std::size_t size) {
      while (have < size) {
        ssize_t n = ::read(fd, bytes + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          failed = true;
          error = errno;
          break;
        }
        if (n == 0) {
          ended = true;
          break;
        }
        have += static_cast<std::size_t>(n);
      }
      return have;
    });
    if (ended) break;
  }
  if (failed) return std::unexpected(system_error(error));
  return data;
}

std::expected<std::string, FileError> read_regular_file(const fs::path& path, std::uint64_t limit, LinkRule links) {
  auto too_large = [limit] {
    return FileError{FileError::Kind::TooLarge, EFBIG, fmt::format("The file is larger than {} bytes", limit), {}};
  };
  auto fd = open_regular_file(path, links);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(too_large());
  // One byte past the cap tells a file that grew since the look at its size.
  auto data = read_up_to(fd->get(), limit + 1);
  if (!data) return data;
  if (data->size() > limit) return std::unexpected(too_large());
  return data;
}

std::expected<void, int> write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, int> write_fd(int fd, std::span<const std::string_view> pieces) {
  std::array<iovec, 1024> vec{};
  std::size_t next = 0, offset = 0;  // the first piece not yet written whole, and how much of it is
  while (next < pieces.size()) {
    std::size_t count = 0;
    for (std::size_t i = next; i < pieces.size() && count < vec.size(); ++i) {
      std::string_view piece = i == next ? pieces[i].substr(offset) : pieces[i];
      if (piece.empty()) continue;
      vec[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
    }
    if (count == 0) break;
    ssize_t n = ::writev(fd, vec.data(), static_cast<int>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // Steps over what was written: whole pieces, then part of one.
    auto left = static_cast<std::size_t>(n);
    while (next < pieces.size() && left >= pieces[next].size() - offset) {
      left -= pieces[next].size() - offset;
      offset = 0;
      ++next;
    }
    offset += left;
  }
  return {};
}

namespace {

// Follows symbolic links so that a linked file is replaced at its target. A link whose
// target is missing is refused: writing it would create a file wherever the link points.
std::expected<fs::path, FileError> resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT && depth > 0) {
        return std::unexpected(FileError{FileError::Kind::DanglingLink, ENOENT,
                                         fmt::format("The link points to {}, which does not exist", current.string()),
                                         current});
      }
      return current;  // a plain missing file is created; any other error shows at the write
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::error_code ec;
    fs::path target = fs::read_symlink(current, ec);
    if (ec) return std::unexpected(system_error(ec.value()));
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return std::unexpected(system_error(ELOOP));
}

// The rename is only durable once the folder that holds the new name is on disk too. A file
// system that cannot sync a folder has nothing more to offer, so its refusal is no failure.
void sync_folder(const fs::path& dir) {
  int fd = calls().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  (void)calls().fsync(fd);
  ::close(fd);
}

// "{name}.tmp-{pid}-{counter}-{hex}" behind a dot: the names replace_file gives its
// temporary files. Answers the pid, or 0 for any other name.
pid_t temp_file_owner(std::string_view name) {
  if (!name.starts_with('.')) return 0;
  auto at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at < 2) return 0;
  std::string_view rest = name.substr(at + 5);
  auto fields = std::array<std::string_view, 3>{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dash = i < 2 ? rest.find('-') : rest.size();
    if (dash == std::string_view::npos || dash == 0) return 0;
    fields[i] = rest.substr(0, dash);
    rest = i < 2 ? rest.substr(dash + 1) : std::string_view();
  }
  auto all = [](std::string_view text, bool hex) {
    for (char c : text) {
      bool ok = (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
      if (!ok) return false;
    }
    return true;
  };
  if (!all(fields[0], false) || !all(fields[1], false) || !all(fields[2], true) || fields[0].size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(fields[0])));
}



// Writes the data whole to a fresh temporary file beside target, with the given mode, flushed
// to the disk unless that is put off; answers its path.
std::expected<fs::path, FileError> write_temp_beside(const fs::path& target, std::span<const std::string_view> pieces,
                                                    mode_t mode, Durability durability = Durability::Now) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  int fd = -1;
  fs::path temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / fmt::format(".{}.tmp-{}-{}-{:x}", target.filename().string(), ::getpid(), counter++, rd());
    fd = calls().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(system_error(errno));
  }
  if (fd < 0) return std::unexpected(FileError{FileError::Kind::System, EEXIST, "Could not create a temporary file.", {}});
  auto fail = [&](int err) -> std::expected<fs::path, FileError> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(system_error(err));
  };
  if (auto w = write_fd(fd, pieces); !w) return fail(w.error());
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (durability == Durability::Now && calls().fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error(err));
  }
  return temp;
}

}  // namespace

std::expected<void, FileError> replace_file(const fs::path& path, std::string_view data) {
  return replace_file(path, std::span<const std::string_view>(&data, 1));
}

namespace {

// The files written with their syncs put off, waiting for sync_put_off_writes; taken alone.
Locked<std::vector<fs::path>> put_off;

std::expected<void, FileError> replace_pieces(const fs::path& path, std::span<const std::string_view> pieces,
                                              Durability durability) {
  auto resolved = resolve_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& target = *resolved;
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  auto temp = write_temp_beside(target, pieces, mode, durability);
  if (!temp) return std::unexpected(temp.error());
  if (calls().rename(temp->c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return std::unexpected(system_error(err));
  }
  if (durability == Durability::Later) {
    put_off.lock()->push_back(target);
    return {};
  }
  sync_folder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
  return {};
}

}  // namespace

std::expected<void, FileError> replace_file(const fs::path& path, std::span<const std::string_view> pieces) {
  return replace_pieces(path, pieces, Durability::Now);
}

std::expected<void, FileError> replace_file(const fs::path& path, std::string_view data, Durability durability) {
  return replace_pieces(path, std::span<const std::string_view>(&data, 1), durability);
}

void sync_put_off_writes() {
  std::vector<fs::path> files = std::exchange(*put_off.lock(), {});
  for (const fs::path& file : files) {
    int fd = calls().open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    (void)calls().fsync(fd);
    ::close(fd);
    sync_folder(file.parent_path().empty() ? fs::path(".") : file.parent_path());
  }
}

std::expected<bool, std::string> write_new_file(const fs::path& path, std::string_view data) {
  auto temp = write_temp_beside(path, std::span<const std::string_view>(&data, 1), 0600);
  if (!temp) return std::unexpected(std::move(temp.error().text));
  // link() never replaces an existing name, so the file appears whole or not at all.
  int linked = ::link(temp->c_str(), path.c_str());
  int err = errno;
  ::unlink(temp->c_str());
  if (linked == 0) {
    sync_folder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    return true;
  }
  if (err == EEXIST) return false;
  return std::unexpected(errno_text(err));
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view data) {
  return write_file_atomic(path, std::span<const std::string_view>(&data, 1));
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::span<const std::string_view> pieces) {
  auto written = replace_file(path, pieces);
  if (!written) return std::unexpected(std::move(written.error().text));
  return {};
}

std::size_t remove_stale_temp_files(const fs::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    pid_t owner = temp_file_owner(name);
    if (owner <= 0) continue;
    // A copy whose writer still runs (this process included) may be renamed any moment now;
    // only those of processes that are gone are left-overs.
    if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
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
      return std::unexpected(errno_text(w.error()));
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
