#include "owners/index_handover.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/files.h"
#include "core/log.h"

namespace hk::owners {

namespace fs = std::filesystem;

namespace {

// A split index names a shared part beside it ("sharedindex.<id>"); a copy of the index then
// depends on a file git may expire, so such repositories keep the ordinary update.
bool has_shared_index(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with("sharedindex.")) return true;
  }
  return ec.value() != 0;  // a folder that cannot be listed counts as unknown, so no hand-over
}

IndexStamp stamp_of(const struct stat& st) {
  return IndexStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

// Copies the whole file at from into fd inside the kernel.
bool copy_into(int fd, const std::string& from) {
  auto in = open_regular_file(from);
  if (!in) return false;
  struct stat st {};
  if (::fstat(in->get(), &st) != 0 || st.st_size == 0) return false;
  off_t offset = 0;
  while (offset < st.st_size) {
    ssize_t n = ::sendfile(fd, in->get(), &offset, static_cast<std::size_t>(st.st_size - offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
  }
  return true;
}

}  // namespace

std::optional<IndexSeed> read_index_seed(const std::string& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  IndexSeed seed;
  seed.path = path;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  seed.stamp = stamp_of(st);
  seed.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < seed.bytes.size()) {
    ssize_t n = ::read(fd->get(), seed.bytes.data() + got, seed.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  // A file that changed while it was read is no seed.
  struct stat after {};
  if (::fstat(fd->get(), &after) != 0 || stamp_of(after) != seed.stamp) return std::nullopt;
  return seed;
}

bool write_index_copy(const std::string& path, const IndexSeed& seed) {
  // The copy is git's scratch in a folder only this process can enter, read by git at once
  // and removed after the commit; flushing it to disk would only make the commit wait.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return false;
  if (!write_fd(fd.get(), seed.bytes) || ::close(fd.release()) != 0) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool hand_over_index(const std::string& temporary, const IndexSeed& seed) {
  const fs::path real(seed.path);
  if (has_shared_index(real.parent_path())) return false;
  // git's own lock: while it exists no git command writes the index, and one that holds it
  // makes this step give way.
  const std::string lock = seed.path + ".lock";
  struct stat st {};
  if (::lstat(seed.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  UniqueFd fd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777));
  if (fd.get() < 0) return false;
  auto give_way = [&lock] {
    ::unlink(lock.c_str());
    return false;
  };
  // Looked at again under the lock: the index must still be the very file the seed was read from.
  if (::lstat(seed.path.c_str(), &st) != 0 || stamp_of(st) != seed.stamp) return give_way();
  // On the same file system the temporary index is moved into place whole, with the real
  // one's permissions, while the lock keeps git out; elsewhere it is copied into the lock.
  struct stat temp {};
  if (::lstat(temporary.c_str(), &temp) == 0 && S_ISREG(temp.st_mode) && temp.st_size > 0 &&
      temp.st_dev == st.st_dev && ::chmod(temporary.c_str(), st.st_mode & 0777) == 0 &&
      ::rename(temporary.c_str(), seed.path.c_str()) == 0) {
    fd = UniqueFd();
    ::unlink(lock.c_str());
    return true;
  }
  if (!copy_into(fd.get(), temporary) || ::close(fd.release()) != 0) return give_way();
  if (::rename(lock.c_str(), seed.path.c_str()) != 0) return give_way();
  return true;
}

}  // namespace hk::owners
