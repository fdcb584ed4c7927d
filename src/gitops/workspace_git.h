// workspace_git.h: the git runner of the git workspace and the small read-only lookups every
// operation shares.
//
// run_git_env is the runner of the steps that change a repository; it is run_git with its
// own log label, so a non-zero exit is data and only a start failure is an error; a failed
// step becomes a sentence through programs' git_failure. The lookups never fail: each answers a fallback (empty text, empty list,
// none, no, -1) so that a view still shows where one git step does not work. Paths are
// always literal pathspecs, and every path list git prints is read NUL-separated.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/git_runner.h"

namespace hk::gitops {

/// git's id of the empty tree, used when even hashing one fails.
inline constexpr std::string_view kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

/// Runs git in a folder with extra environment pairs (after GIT_TERMINAL_PROMPT=0); fails
/// only with "Could not run git: {}" when git cannot start.
[[nodiscard]] std::expected<GitOutput, std::string> run_git_env(const std::string& dir,
                                                                const std::vector<std::string>& args,
                                                                const GitEnv& env = {});
using hk::git_failure;
/// The exit code of a yes/no question to git; -1 when git cannot start.
[[nodiscard]] int git_exit_code(const std::string& dir, const std::vector<std::string>& args);

/// git's short form of a revision; the first 7 characters of rev when git fails.
[[nodiscard]] std::string short_hash(const std::string& dir, const std::string& rev);
/// The full hash a revision names, or none.
[[nodiscard]] std::optional<std::string> rev_parse_verify(const std::string& dir, const std::string& rev);
/// The whole message of a commit, trimmed; empty when git fails.
[[nodiscard]] std::string commit_message(const std::string& dir, const std::string& rev);
/// The first line of a commit's message; empty when git fails.
[[nodiscard]] std::string commit_subject(const std::string& dir, const std::string& rev);
/// The parents of a commit in git's order; empty for a root commit or when git fails.
[[nodiscard]] std::vector<std::string> commit_parents(const std::string& dir, const std::string& rev);
/// The first parent of a commit, else the empty tree (so a root commit compares with nothing).
[[nodiscard]] std::string parent_or_empty_tree(const std::string& dir, const std::string& rev);
/// The paths that still have conflicts; empty when git fails.
[[nodiscard]] std::vector<std::string> conflicted_files(const std::string& dir);
/// True when the newest stash entry is one this application set aside.
[[nodiscard]] bool has_set_aside(const std::string& dir);
/// True when a remote-tracking branch (not a remote's HEAD alias) contains the commit.
[[nodiscard]] bool refs_containing(const std::string& dir, const std::string& hash);
/// 4 to 64 characters, each a hexadecimal digit in either case.
[[nodiscard]] bool looks_like_hash(std::string_view text);
/// The full hash of a commit the interface sent; "{} is not a commit hash" or
/// "Commit {} no longer exists".
[[nodiscard]] std::expected<std::string, std::string> resolve_commit(const std::string& dir, const std::string& hash);
/// A quick test of a branch name before git's own: not empty, no leading "-", no "..", no
/// white space and none of ~ ^ : ? * [ \.
[[nodiscard]] bool branch_name_ok(std::string_view name);

/// The text with Unicode white space removed at both ends, as an owned string.
[[nodiscard]] std::string trimmed(std::string_view text);
/// The lines of a text without their line ends ("\n" or "\r\n"); a final empty piece is dropped.
[[nodiscard]] std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace hk::gitops
