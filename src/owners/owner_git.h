// owner_git.h: the git runs and file readers of change ownership.
//
// Two runners beside the shared one: run_git_piped gives standard output as raw bytes (HEAD
// blobs are read through it) and feeds standard input while both outputs drain, and
// run_git_with_index points git at a temporary index for the commit of one owner's lines.
// Both are logged under the label "git tab" and read paths literally; the piped runs only read
// and never refresh the index's cached file states. A commit also starts git ahead of time:
// LateInputGit waits for input it is given later, and HeadProbe names HEAD on request without
// starting git each time. The readers degrade
// instead of failing: a missing HEAD version is none, a mode that cannot be found "100644".
// The working tree is read only for regular files within kBigFile bytes: a folder, a link,
// a FIFO or a device is special and never opened, so a link to /dev/zero never hangs a read.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.h"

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
/// "Could not run git: {}", or "Git {} failed: {git's words}" as git_failure says it.
[[nodiscard]] std::expected<std::string, std::string> run_git_piped(const std::string& folder,
                                                                    const std::vector<std::string>& args,
                                                                    const std::optional<std::string>& input = {});
/// git in folder with GIT_INDEX_FILE set to index when given; standard output as text (invalid
/// UTF-8 replaced). Fails like run_git_piped.
[[nodiscard]] std::expected<std::string, std::string> run_git_with_index(const std::string& folder,
                                                                         const std::vector<std::string>& args,
                                                                         const std::optional<std::string>& index,
                                                                         const std::optional<std::string>& input = {});

/// git started at once (with GIT_INDEX_FILE set to index when given), whose standard input is
/// given only later: the work git does before it reads its input (starting up, loading a
/// large index) overlaps the caller's. Its outputs are read while its input is written, so
/// git never stalls on a full pipe.
class LateInputGit {
 public:
  /// Fails with "Could not run git: {}".
  [[nodiscard]] static std::expected<std::unique_ptr<LateInputGit>, std::string> start(
      const std::string& folder, const std::vector<std::string>& args, const std::optional<std::string>& index);
  /// Writes input, closes git's standard input and waits for git; its standard output as text,
  /// or a failure worded like run_git_with_index's. Called at most once.
  [[nodiscard]] std::expected<std::string, std::string> finish(std::string_view input);
  /// Ends git before it has read any input, so it does nothing; then waits for it.
  void cancel();
  /// Unfinished, git is cancelled.
  ~LateInputGit();
  LateInputGit(const LateInputGit&) = delete;
  LateInputGit& operator=(const LateInputGit&) = delete;

 private:
  LateInputGit(Child child, std::string command);
  Child child_;
  std::string command_;  // the git subcommand, for the failure text
  bool finished_ = false;
};

/// A running "git cat-file --batch-check" in a repository that names the object HEAD points
/// at whenever asked, without starting git for each question. git resolves the name afresh
/// for every question.
class HeadProbe {
 public:
  /// None when git cannot be started.
  [[nodiscard]] static std::unique_ptr<HeadProbe> start(const std::string& folder);
  /// HEAD's object id at this moment; none when git cannot tell (HEAD names nothing, git
  /// ended or does not answer in time). Callers then ask git the ordinary way.
  [[nodiscard]] std::optional<std::string> head();
  ~HeadProbe();
  HeadProbe(const HeadProbe&) = delete;
  HeadProbe& operator=(const HeadProbe&) = delete;

 private:
  explicit HeadProbe(Child child) : child_(std::move(child)) {}
  Child child_;
  ChildLines lines_{child_};
};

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
