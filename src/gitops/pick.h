// pick.h: copying one commit as a new commit onto a branch, previewed and then run.
//
// Onto the current branch the copy is git's own cherry-pick in the work tree, so it can stop
// at a conflict the user then resolves; the user may leave some of the commit's files out,
// which runs the pick without committing, puts the left-out paths back as HEAD has them and
// commits the rest with the copied commit's author and message. Onto another local branch the
// work tree, the index and the current branch are never touched: the result tree comes from
// an in-memory merge with the commit's parent as base, the commit is written directly and the
// branch moved with one "update-ref" that names its old tip, so a branch that moved meanwhile
// makes the run fail instead of losing commits; a conflict is refused rather than stopped at.
#pragma once

#include <expected>
#include <string>

#include "gitops/plan.h"

namespace hk::gitops {

/// The preview of a copy; fails with resolve_commit's or resolve_local_branch's texts.
[[nodiscard]] std::expected<GitPlan, std::string> plan_pick(const HeadState& state, const Op& op, GitPlan plan);
/// Runs the copy the fresh plan shows; fails with a git step's failure sentence (set-aside
/// changes put back first), "This commit has no parent", "Some files still have conflicts",
/// "Nothing is left to copy with these files" or "{paths} changed on both sides. Switch to
/// {branch} to resolve that".
[[nodiscard]] std::expected<RunResult, std::string> run_pick(const HeadState& state, const Op& op,
                                                             const GitPlan& plan);
/// A commit of the tree on the one parent, with the author name, e-mail and date of another
/// commit and the message unchanged; fails with "Could not read the commit's author" or
/// "git commit-tree failed: {}".
[[nodiscard]] std::expected<std::string, std::string> commit_tree_as_author(const std::string& dir,
                                                                            const std::string& tree,
                                                                            const std::string& parent,
                                                                            const std::string& author_commit,
                                                                            const std::string& message);

}  // namespace hk::gitops
