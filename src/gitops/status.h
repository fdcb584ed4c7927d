// status.h: the staging panel's view of a repository (git_status).
//
// Where the repository stands (branch, HEAD, whether HEAD is on a remote, the last message)
// and two lists of changed files with their line counts: the staged side (index against
// HEAD) and the unstaged side (work tree against the index, untracked files included). A
// file changed on both sides is in both lists with the counts of its own side. Renames are
// not detected, so a move shows as a removal and an addition. The independent git runs go
// side by side; nothing is cached between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_record.h"
#include "programs/git_parsers.h"

namespace hk::gitops {

/// One changed file on one side.
struct GitFile {
  std::string path;    // relative to the top folder, as git prints it
  std::string status;  // git's letter for the side; "??" for an untracked file
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  bool binary = false;
  bool operator==(const GitFile&) const = default;
};

constexpr auto json_record(std::type_identity<GitFile>) {
  return record("GitFile", field("path", &GitFile::path), field("status", &GitFile::status),
                field("added", &GitFile::added), field("removed", &GitFile::removed),
                field("binary", &GitFile::binary));
}

/// The answer of git_status.
struct GitStatusView {
  std::string root;
  std::string branch;
  std::string head;
  bool pushed = false;
  std::string last;
  std::vector<GitFile> staged;
  std::vector<GitFile> unstaged;
};

constexpr auto json_record(std::type_identity<GitStatusView>) {
  return record("GitStatusView", field("root", &GitStatusView::root), field("branch", &GitStatusView::branch),
                field("head", &GitStatusView::head), field("pushed", &GitStatusView::pushed),
                field("last", &GitStatusView::last), field("staged", &GitStatusView::staged),
                field("unstaged", &GitStatusView::unstaged));
}

/// The status of the repository holding cwd; fails with head_state's texts or git's error
/// text when the status run fails.
[[nodiscard]] std::expected<GitStatusView, std::string> git_status(const std::string& cwd);
/// The file with the counts of the first numstat record of exactly this path (0, 0, no).
[[nodiscard]] GitFile status_file(const std::string& path, char letter, const std::vector<NumstatLine>& numstat);
/// The numstat of one side of the repository at root; empty when git fails.
[[nodiscard]] std::vector<NumstatLine> numstat(const std::string& root, bool cached);

}  // namespace hk::gitops
