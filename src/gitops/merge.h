// merge.h: bringing one branch into another, previewed and then run.
//
// The source is a local or remote-tracking branch, the target a local branch. There are four
// ways: fast-forward (the target is behind the source; no choice), a merge commit (the
// default), a squash into one ordinary commit, and a rebase of the target's own commits (only
// for the current branch, and never for commits already on a remote, which would need a force
// push). Into the current branch git merges in the work tree, with the user's uncommitted
// changes set aside first and put back after; into any other branch the merged tree is made in
// memory, the commit written directly and the branch moved with one "update-ref" that names
// its old tip, so a branch that moved meanwhile makes the run fail instead of losing commits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gitops/plan.h"

namespace hk::gitops {

/// The preview of a merge; fails with the branch lookups' texts.
[[nodiscard]] std::expected<GitPlan, std::string> plan_merge(const HeadState& state, const Op& op, GitPlan plan);
/// Runs the merge the fresh plan shows; fails with the branch lookups' texts or a git step's
/// failure sentence (with what could not be put back added).
[[nodiscard]] std::expected<RunResult, std::string> run_merge(const HeadState& state, const Op& op,
                                                              const GitPlan& plan);
/// The user's message, else the one commit's whole message, else "{from}: {n commits} squashed".
[[nodiscard]] std::string squash_message(const std::optional<std::string>& message, std::uint32_t n,
                                         const std::string& dir, const std::string& source_hash,
                                         const std::string& from);

}  // namespace hk::gitops
