// set_aside.h: setting uncommitted changes aside, bringing them back, and switching branches.
//
// Setting aside is git's stash with untracked files, under a message that names where the
// user was; bringing back pops one entry picked by its hash (full or a prefix, never "the
// newest" for an empty text), and a pop that clashes keeps the entry so nothing is lost.
// Switching goes to another local branch and leaves uncommitted changes as git does: they come
// along, and git refuses when one of them would be overwritten. Each run's undo token names
// the entry or the branch it left, so the step can be taken back while nothing moved since.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gitops/plan.h"

namespace hk::gitops {

/// One entry of the stash list.
struct StashEntry {
  std::uint32_t index = 0;  // n of "stash@{n}"
  std::string hash;         // full hash of the entry's commit
};

/// The newest entry whose hash is the wanted text or begins with it; none for an empty text,
/// a text nothing matches, or when git fails.
[[nodiscard]] std::optional<StashEntry> find_stash(const std::string& dir, const std::string& wanted);

/// The preview of setting the uncommitted changes aside.
[[nodiscard]] GitPlan plan_stash(const HeadState& state, GitPlan plan);
/// Sets them aside; fails with "git stash failed: {}".
[[nodiscard]] std::expected<RunResult, std::string> run_stash(const HeadState& state);
/// The preview of bringing an entry back; fails with "That is not a stash".
[[nodiscard]] std::expected<GitPlan, std::string> plan_unstash(const HeadState& state, const std::string& stash,
                                                               GitPlan plan);
/// Brings the entry back; answers "stopped" when it clashed; fails with "Nothing is set aside"
/// or "git stash pop failed: {}".
[[nodiscard]] std::expected<RunResult, std::string> run_unstash(const std::string& dir, const std::string& stash);
/// The preview of a switch; fails with resolve_branch's texts.
[[nodiscard]] std::expected<GitPlan, std::string> plan_switch(const HeadState& state, const Op& op, GitPlan plan);
/// Switches; fails with resolve_local_branch's texts or "git switch failed: {}".
[[nodiscard]] std::expected<RunResult, std::string> run_switch(const HeadState& state, const Op& op);

}  // namespace hk::gitops
