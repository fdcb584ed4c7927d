// last_commit.h: taking the last commit off the branch, and amending it.
//
// Both change only the commit at HEAD, and only while no remote branch has it (that would
// need a force push; the previews point to revert instead). Taking an ordinary commit off
// leaves its changes as uncommitted changes; taking a merge off goes back to its first parent
// and keeps the user's own uncommitted changes (git refuses when one of them is in the way).
// An amend adds exactly the uncommitted files the user ticks and takes the edited message;
// while something is staged from elsewhere it is not offered, so that only what was ticked
// goes in. A failed amend leaves HEAD as it was and takes what it staged out of the index.
#pragma once

#include <expected>
#include <string>

#include "gitops/plan.h"

namespace hk::gitops {

/// The preview of taking the last commit off.
[[nodiscard]] GitPlan plan_undo_commit(const HeadState& state, GitPlan plan);
/// Takes the last commit off; fails with "There is nothing before this commit" or "git reset
/// failed: {}".
[[nodiscard]] std::expected<RunResult, std::string> run_undo_commit(const HeadState& state);
/// The preview of an amend.
[[nodiscard]] GitPlan plan_amend(const HeadState& state, const Op& op, GitPlan plan);
/// Runs the amend the fresh plan shows; fails with "{path} has no uncommitted changes",
/// "Write a commit message", "Nothing changes: tick a file or edit the message" or a git
/// step's failure sentence.
[[nodiscard]] std::expected<RunResult, std::string> run_amend(const HeadState& state, const Op& op,
                                                              const GitPlan& plan);

}  // namespace hk::gitops
