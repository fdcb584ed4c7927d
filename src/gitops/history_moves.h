// history_moves.h: folding two neighbouring commits into one, and moving a commit above or
// below another, on the current branch.
//
// Both rebuild the stretch from the lower commit up to HEAD (rewrite.h) and never touch the
// work tree, the index or uncommitted files; the content of the branch stays the same, only
// the number or the order of its commits changes. The folded commit has the tree of the upper
// commit, the author and date of the lower one and the message the user edited. A move is
// offered only when the new order ends in exactly the files of HEAD, without conflicts.
#pragma once

#include <expected>
#include <string>

#include "gitops/plan.h"

namespace hk::gitops {

/// The preview of a squash; fails with resolve_commit's texts.
[[nodiscard]] std::expected<GitPlan, std::string> plan_squash(const HeadState& state, const Op& op, GitPlan plan);
/// Runs the squash; fails with "This can't be done", "Write a message first" or a git step's
/// failure sentence.
[[nodiscard]] std::expected<RunResult, std::string> run_squash(const HeadState& state, const Op& op,
                                                               const GitPlan& plan);
/// The preview of a move; fails with resolve_commit's texts or a git step's failure sentence.
[[nodiscard]] std::expected<GitPlan, std::string> plan_move(const HeadState& state, const Op& op, GitPlan plan);
/// Runs the move; fails with "This can't be done", "{paths} changed in both, so the order
/// stays" or a git step's failure sentence.
[[nodiscard]] std::expected<RunResult, std::string> run_move(const HeadState& state, const Op& op);

}  // namespace hk::gitops
