// staging.h: ticking files into and out of the index, and committing what is staged.
//
// git_stage adds or takes back the given paths. git_commit_staged makes a commit on the
// current branch, amends the last one, or commits onto another branch (made when missing)
// and can switch back. Every case in which the commit would not do what the panel showed is
// refused with one sentence before the first step that changes anything. A commit on another
// branch that fails switches back and deletes a branch it has just made, and a switch back
// that fails is said, never hidden. Both hold the repository's lock for all their steps.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gitops/run_result.h"

namespace hk::gitops {

/// Stages (on) or unstages (off) the paths; fails with head_state's texts, "could not run
/// git: {}", or "git add failed: {}" / "git reset failed: {}".
[[nodiscard]] std::expected<void, std::string> git_stage(const std::string& cwd, const std::vector<std::string>& paths,
                                                         bool on);
/// Commits the staged changes; fails with the refusal sentences or git's failure sentence.
[[nodiscard]] std::expected<RunResult, std::string> git_commit_staged(const std::string& cwd,
                                                                      const std::string& message, bool amend,
                                                                      const std::string& expect,
                                                                      const std::optional<std::string>& branch,
                                                                      bool back);
/// The commit on the current branch, plain or amending.
[[nodiscard]] std::expected<RunResult, std::string> amend_staged(const std::string& cwd, const std::string& message,
                                                                 bool amend, const std::string& expect);

}  // namespace hk::gitops
