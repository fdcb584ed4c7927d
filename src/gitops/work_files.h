// work_files.h: reading a file of the work tree that git does not track the content of yet.
//
// Untracked and conflicted files are read only when they are regular files (or links to
// one) no larger than the limit: the file is opened without blocking and checked on the open
// descriptor, so a link to /dev/zero, a FIFO, or a file swapped for one after git listed it
// is never read and never hangs the caller. A file that grows past the limit while it is
// read counts as too large.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace hk::gitops {

/// Bytes above which an untracked file is not read and counts as binary.
inline constexpr std::uint64_t kUntrackedReadLimit = 2'000'000;

struct WorkFileRead {
  enum class Kind { content, too_large, unreadable };
  Kind kind = Kind::unreadable;
  std::string bytes;  // the whole file when kind is content
};

/// Reads a regular file of at most limit bytes.
[[nodiscard]] WorkFileRead read_work_file(const std::filesystem::path& path, std::uint64_t limit);

/// The line count of an untracked file: the larger of its newline characters and its
/// non-empty lines (a last line without a newline counts when it is not empty).
[[nodiscard]] std::uint32_t untracked_line_count(std::string_view text);

}  // namespace hk::gitops
