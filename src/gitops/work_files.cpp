/*
 * Reads a work tree file into an answer that tells content, too large and unreadable apart, and
 * counts lines in such bytes.
 */
#include "gitops/work_files.h"

#include <algorithm>

#include "core/files.h"

namespace hk::gitops {

WorkFileRead read_work_file(const std::filesystem::path& path, std::uint64_t limit) {
  WorkFileRead result;
  auto bytes = read_regular_file(path, limit);
  if (!bytes) {
    // Every other error keeps the default kind, unreadable.
    if (bytes.error().kind == FileError::Kind::TooLarge) result.kind = WorkFileRead::Kind::too_large;
    return result;
  }
  result.kind = WorkFileRead::Kind::content;
  result.bytes = std::move(*bytes);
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
  // "a\nb" has one newline and two non-empty lines, giving 2; "\n\n" has two newlines and no
  // non-empty line, also giving 2.
  return static_cast<std::uint32_t>(std::max(newlines, non_empty));
}

}  // namespace hk::gitops
