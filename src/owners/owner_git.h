// owner_git.h: the git runs and file readers of change ownership.
//
// Two runners beside the shared one: run_git_piped gives standard output as raw bytes (HEAD
// blobs are read through it) and feeds standard input while both outputs drain, and
// run_git_with_index points git at a temporary index for the commit of one owner's lines.
// Both are logged under the label "git tab" and read paths literally; the piped runs only read
// and never refresh the index's cached file states. The readers degrade
// instead of failing: a missing HEAD version is none, a mode that cannot be found "100644".
// The working tree is read only for regular files within kBigFile bytes: a folder, a link,
// a FIFO or a device is special and never opened, so a link to /dev/zero never hangs a read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hk::owners {

/// Files larger than this (20 MiB) are never split into lines.
inline constexpr std::uint64_t kBigFile = 20'971'520;
/// A path list is cut into batches of about this many bytes of command line.
inline constexpr std::size_t kBatchBytes = 12'285;

/// What the working tree holds for one path.
struct WorktreeFile {
  std::uint64_t size = 0;
  bool special = false;       // a folder, a symbolic link or another non-regular file
  bool unreadable = false;    // it exists but could not be read: never taken as deleted
  bool binary = false;        // read, within the cap, but not text
  std::optional<std::string> text;  // read, within the cap, and text
};

/// One path's versions: its git mode, its HEAD content and the working tree's.
struct FileVersions {
  std::string mode;
  std::optional<std::string> head;
  WorktreeFile worktree;
};

/// git in folder with raw standard output; input is fed while the outputs drain. Fails with
/// "could not run git: {}", git's trimmed error output or "git {} failed".
[[nodiscard]] std::expected<std::string, std::string> run_git_piped(const std::string& folder,
                                                                    const std::vector<std::string>& args,
                                                                    const std::optional<std::string>& input = {});
/// git in folder with GIT_INDEX_FILE set to index when given; standard output as text (invalid
/// UTF-8 replaced). Fails like run_git_piped.
[[nodiscard]] std::expected<std::string, std::string> run_git_with_index(const std::string& folder,
                                                                         const std::vector<std::string>& args,
                                                                         const std::optional<std::string>& index,
                                                                         const std::optional<std::string>& input = {});

[[nodiscard]] FileVersions read_file_versions(const std::string& root, const std::string& path);
[[nodiscard]] WorktreeFile read_worktree_file(const std::string& root, const std::string& path);
/// "100755" when any execute bit of the (followed) file is set, else "100644".
[[nodiscard]] std::string worktree_file_mode(const std::string& full_path);
/// The bytes as text, or none when they hold a NUL byte or are not UTF-8.
[[nodiscard]] std::optional<std::string> bytes_to_text(std::string bytes);
/// Added and removed lines of a file that is not attributed line by line; (0, 0) on failure.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> numstat_for_file(const std::string& root,
                                                                      const std::string& path,
                                                                      const std::string& status);
/// git's zero-context diff of one file against HEAD; fails with git's error text.
[[nodiscard]] std::expected<std::string, std::string> diff_one_file(const std::string& root, const std::string& path);
/// Cuts a path list, in order, into command-line batches of about kBatchBytes.
[[nodiscard]] std::vector<std::vector<std::string>> path_batches(const std::vector<std::string>& paths);

}  // namespace hk::owners
