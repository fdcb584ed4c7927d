// worktrees.h: a task's own worktree: how it stands, merging its branch, deleting it.
//
// worktree_info compares the task's branch with the branch it started from (commits ahead and
// behind, uncommitted files, changed files, the diff from their merge base, cut at 400 KiB on
// a character boundary). merge_worktree brings the branch into the base in the repository
// folder, by fast-forward when the base has nothing new and with a merge commit otherwise; a
// failed merge is aborted, so the base stays as it was. delete_worktree removes the worktree
// and deletes its branch. The task store is only read, never written: after a delete the task
// keeps its worktree and branch, and worktree_info reports both gone.
//
// Safety: merge and delete hold the repository's lock from their first check to their last
// step. A git check that fails (status, rev-list, the worktree list) refuses instead of
// counting as "nothing there", unless a delete is forced. A folder is only ever removed when,
// with links and ".." resolved, it lies strictly inside <config>/worktrees/, whatever
// tasks.json says.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "programs/git_parsers.h"

namespace hk {

/// The fields of a task its worktree commands need, copied out of the store.
struct TaskWorktree {
  std::string worktree, branch, project, title;
  std::optional<std::string> base;
  bool running = false;
};

/// The reply of worktree_info.
struct WorktreeInfo {
  std::string path, branch, base, root;
  bool exists = false;
  bool branch_exists = false;
  std::uint32_t ahead = 0, behind = 0, dirty = 0;
  std::string base_head;
  std::uint32_t base_dirty = 0;
  std::vector<GitFile> files;
  std::string diff;
  bool clipped = false;
};

/// The reply of merge_worktree.
struct MergeResult {
  std::string hash, subject;
  bool fast_forward = false;
};

constexpr auto json_record(std::type_identity<WorktreeInfo>) {
  return record("WorktreeInfo", field("path", &WorktreeInfo::path), field("branch", &WorktreeInfo::branch),
                field("base", &WorktreeInfo::base), field("root", &WorktreeInfo::root),
                field("exists", &WorktreeInfo::exists), field("branchExists", &WorktreeInfo::branch_exists),
                field("ahead", &WorktreeInfo::ahead), field("behind", &WorktreeInfo::behind),
                field("dirty", &WorktreeInfo::dirty), field("baseHead", &WorktreeInfo::base_head),
                field("baseDirty", &WorktreeInfo::base_dirty), field("files", &WorktreeInfo::files),
                field("diff", &WorktreeInfo::diff), field("clipped", &WorktreeInfo::clipped));
}

constexpr auto json_record(std::type_identity<MergeResult>) {
  return record("MergeResult", field("hash", &MergeResult::hash), field("subject", &MergeResult::subject),
                field("fastForward", &MergeResult::fast_forward));
}

/// What worktree_state learned, with the git checks that could not be made.
struct WorktreeState {
  WorktreeInfo info;
  /// Set when the worktree's status, the repository's status or the ahead/behind count
  /// failed; the matching counts are 0 then.
  std::optional<std::string> dirty_error, base_dirty_error, count_error;
  /// Set when the changed files or the diff could not be read.
  std::optional<std::string> diff_error;
};

/// The task's worktree fields; "This task no longer exists" or "This task has no worktree of
/// its own".
[[nodiscard]] std::expected<TaskWorktree, std::string> find_task_worktree(const std::string& id);
/// The worktree and its branch against the base; fails with "{} no longer exists" for a
/// missing project folder or git's text when it is not in a repository.
[[nodiscard]] std::expected<WorktreeState, std::string> worktree_state(const TaskWorktree& w);
/// Whether the folder is among "git worktree list --porcelain"'s entries; a git error passes.
[[nodiscard]] std::expected<bool, std::string> parse_worktree_list(const std::expected<std::string, std::string>& list,
                                                                   const std::string& folder);

/// worktree_info: the state of the task's worktree; fails as worktree_state does, or with
/// "Could not compare {branch} with {base}: {}" when the counts or the diff cannot be read.
[[nodiscard]] std::expected<WorktreeInfo, std::string> worktree_info(const std::string& id);
/// merge_worktree: merges the task's branch into its base; the refusals come in a fixed order.
[[nodiscard]] std::expected<MergeResult, std::string> merge_worktree(const std::string& id);
/// delete_worktree: removes the folder and deletes the branch; without force it refuses
/// uncommitted files and commits the base lacks.
[[nodiscard]] std::expected<void, std::string> delete_worktree(const std::string& id, bool force);

}  // namespace hk
