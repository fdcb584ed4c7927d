// file_diff.h: one side of one file's changes as git's unified diff (git_file_diff).
//
// The staged side compares the index with HEAD, the unstaged side the work tree with the
// index, and an untracked file is shown whole as added lines. The answer is cut to
// kFileDiffCap bytes on a character boundary, with no mark; git's output past the cap (and a
// small margin) is read and dropped as it arrives, so a diff of a huge file never sits whole
// in memory. The path must name something inside the repository, and a git failure is an
// error, never an empty diff.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace hk::gitops {

/// Bytes of diff text answered at most.
inline constexpr std::size_t kFileDiffCap = 400'000;

/// The diff of one file; fails with repo_root's texts, "That is not a file in this folder",
/// "Could not run git: {}", or "git diff failed: {}" when git reports an error.
[[nodiscard]] std::expected<std::string, std::string> git_file_diff(const std::string& cwd, const std::string& path,
                                                                    bool staged);

}  // namespace hk::gitops
