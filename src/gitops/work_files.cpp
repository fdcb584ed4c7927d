#include "gitops/work_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hk::gitops {

WorkFileRead read_work_file(const std::filesystem::path& path, std::uint64_t limit) {
  WorkFileRead result;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return result;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_after{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return result;
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    result.kind = WorkFileRead::Kind::too_large;
    return result;
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > limit) break;
      bytes.resize(std::min<std::uint64_t>(limit + 1, got * 2 + 4096));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return result;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    result.kind = WorkFileRead::Kind::too_large;
    return result;
  }
  bytes.resize(got);
  result.kind = WorkFileRead::Kind::content;
  result.bytes = std::move(bytes);
  return result;
}

std::uint32_t untracked_line_count(std::string_view text) {
  std::uint64_t newlines = 0, non_empty = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) ++non_empty;
      break;
    }
    ++newlines;
    if (end > start) ++non_empty;
    start = end + 1;
  }
  return static_cast<std::uint32_t>(std::max(newlines, non_empty));
}

}  // namespace hk::gitops
