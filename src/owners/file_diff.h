// file_diff.h: one changed file as the attribution sees it, and its zero-context hunks.
//
// A FileDiff holds a file's HEAD lines and the hunks that turn them into the working tree's
// lines. A file is matched line by line only while it is small: a diff text or a sum of hunk
// lines over kDiffCap bytes, two diff sections for one path (a type change) or git's binary
// remark make it unusable, and an unusable file keeps no hunks and no HEAD lines.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hk::owners {

inline constexpr std::size_t kDiffCap = 204'800;

/// One hunk of a zero-context diff.
struct Hunk {
  std::vector<std::string> removed;
  std::vector<std::string> added;
  std::uint64_t old_start = 0;
  bool operator==(const Hunk&) const = default;
};

struct FileDiff {
  std::string path;
  std::string status;  // the porcelain code: "M", "A", "D", "??", …
  std::string mode;
  std::vector<std::string> head_lines;
  std::vector<Hunk> hunks;
  bool head_newline = true;  // the HEAD text ends with a line break
  bool work_newline = true;  // the working-tree text ends with a line break
  bool binary = false;
  bool unusable = false;
};

/// Text lines and whether the text ended with "\n"; joining with "\n" (plus "\n" when it did
/// and there is a line) gives the text back.
struct TextLines {
  std::vector<std::string> lines;
  bool ends_with_newline = true;
};

[[nodiscard]] TextLines split_text_lines(std::string_view text);
/// The file with the hunks of one file's diff text (or marked unusable).
[[nodiscard]] FileDiff parse_file_diff(FileDiff base, std::string_view text);
/// Marks a file whose hunk lines exceed kDiffCap unusable; an unusable file loses its lines.
[[nodiscard]] FileDiff finish_file_diff(FileDiff file);
/// Whether a tracked file's counts must come from git's numstat: it is binary or unusable and
/// was not read one by one.
[[nodiscard]] bool needs_numstat(const std::set<std::string>& one_by_one, const std::string& path,
                                 const std::string& status, const FileDiff* file);

}  // namespace hk::owners
