// revert.h: a new commit that undoes one commit of the current branch, previewed and run.
//
// History stays as it is, so a revert is the way back for commits that are already pushed.
// The preview asks git's in-memory merge what the revert would do (the commit as the base,
// HEAD and the commit's first parent as the two sides), so it can say which files will stop
// at a conflict. The run sets uncommitted changes aside, lets git revert (a merge goes back
// to its first parent), puts the changes back, and replaces git's message by the edited one.
#pragma once

#include <expected>
#include <string>

#include "gitops/plan.h"

namespace hk::gitops {

/// The preview of a revert; fails with resolve_commit's texts.
[[nodiscard]] std::expected<GitPlan, std::string> plan_revert(const HeadState& state, const Op& op, GitPlan plan);
/// Runs the revert; answers "stopped" at a conflict; fails with resolve_commit's texts or a git
/// step's failure sentence (set-aside changes put back first).
[[nodiscard]] std::expected<RunResult, std::string> run_revert(const HeadState& state, const std::string& hash,
                                                               const GitPlan& plan);

}  // namespace hk::gitops
