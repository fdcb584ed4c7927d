// git_parsers.h: git's machine-readable outputs read into records.
//
// The porcelain status (v1, NUL-separated) becomes StatusEntry, numstat summaries (line- or
// NUL-separated) become NumstatLine, and the two merge into GitFile, the changed file as the
// interface shows it. Lists keep git's order; nothing here sorts. Line counts are matched to
// paths exactly first, and by path suffix only when no exact match exists, so "index.js" and
// "app/index.js" keep their own counts. Patches shown in the interface are capped at
// kPatchCap bytes on a character boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_record.h"

namespace hk {

inline constexpr std::size_t kPatchCap = 409'600;
/// An untracked file bigger than this is marked binary without being read.
inline constexpr std::uint64_t kUntrackedReadLimit = 2'000'000;

/// One porcelain status entry.
struct StatusEntry {
  std::string path;  // relative to the top folder; an untracked folder ends with "/"
  std::string code;  // "M", "A", "D", "R", "C", "T", "U", or "??"
  bool staged = false;  // in the index, and the work tree matches the index
  bool operator==(const StatusEntry&) const = default;
};

/// One numstat record.
struct NumstatLine {
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  bool binary = false;
  std::string path;
  bool operator==(const NumstatLine&) const = default;
};

/// One changed file as the interface shows it.
struct GitFile {
  std::string path;
  std::string status;
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  bool binary = false;
  bool staged = false;
  bool operator==(const GitFile&) const = default;
};

constexpr auto json_record(std::type_identity<GitFile>) {
  return record("GitFile", field("path", &GitFile::path), field("status", &GitFile::status),
                field("added", &GitFile::added), field("removed", &GitFile::removed),
                field("binary", &GitFile::binary), field("staged", &GitFile::staged));
}

/// {"path","status","added","removed","binary","staged"} in that order.
[[nodiscard]] Json git_file_json(const GitFile& file);
/// A JSON array of git_file_json.
[[nodiscard]] Json git_files_json(const std::vector<GitFile>& files);

/// Reads "status --porcelain=v1 -z" output; the source path of a rename or copy is skipped.
[[nodiscard]] std::vector<StatusEntry> parse_porcelain_z(std::string_view output);
/// The status of the given repository-relative paths; empty without running git for no path.
/// Fails with git's error text.
[[nodiscard]] std::expected<std::vector<StatusEntry>, std::string> porcelain_status(
    const std::string& dir, const std::vector<std::string>& paths);
/// The top folder and the status of the given paths (relative to dir or absolute); paths
/// outside the top folder, starting with "~" or holding ".." are dropped. Fails with the
/// repo_root error or git's error text.
[[nodiscard]] std::expected<std::pair<std::string, std::vector<StatusEntry>>, std::string> status_for_paths(
    const std::string& dir, const std::vector<std::string>& paths);

/// One numstat record without its line end; nothing when it does not read.
[[nodiscard]] std::optional<NumstatLine> parse_numstat_line(std::string_view record);
/// The readable records of line-separated numstat output.
[[nodiscard]] std::vector<NumstatLine> collect_numstat(std::string_view text);
/// The readable records of NUL-separated numstat output (without renames).
[[nodiscard]] std::vector<NumstatLine> collect_numstat_z(std::string_view text);

/// The paths of entries that are not "??".
[[nodiscard]] std::vector<std::string> tracked_paths(const std::vector<StatusEntry>& entries);
/// An untracked file (not an untracked folder).
[[nodiscard]] bool is_untracked_file(const StatusEntry& entry);
[[nodiscard]] std::vector<std::string> untracked_files(const std::vector<StatusEntry>& entries);
/// The leading paths taken while the sizes before each (links not followed) sum to less than
/// the budget.
[[nodiscard]] std::vector<std::string> take_within_size(const std::vector<std::string>& paths, std::uint64_t budget,
                                                        const std::filesystem::path& top);

/// Moves out of `paths` every untracked file git must not read: a regular file over
/// kUntrackedReadLimit bytes or anything that is neither a regular file nor a symbolic link
/// (git diffs a link as the text of its target's name). Each one moved out is answered as a
/// binary record without counts.
[[nodiscard]] std::vector<NumstatLine> take_unreadable_untracked(std::vector<std::string>& paths,
                                                                 const std::filesystem::path& top);

/// Files of (path, status letter) pairs with the counts of the numstat record of that exact path.
[[nodiscard]] std::vector<GitFile> merge_status_numstat(const std::vector<std::pair<std::string, std::string>>& pairs,
                                                        const std::vector<NumstatLine>& numstat);
/// Files of status entries with the counts of the record of the exact path, else of the first
/// record whose path ends with "/" and the entry's path.
[[nodiscard]] std::vector<GitFile> merge_entries_numstat(const std::vector<StatusEntry>& entries,
                                                         const std::vector<NumstatLine>& numstat);

/// Cuts the patch to at most kPatchCap bytes without splitting a character; true when it cut.
bool cut_patch(std::string& patch);
/// The parts of a path: "/" for a leading root, ".." for parent steps, and the names.
[[nodiscard]] std::vector<std::string> path_parts(std::string_view path);

}  // namespace hk
