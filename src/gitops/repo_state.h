// repo_state.h: where a repository stands, read fresh by every operation before it acts.
//
// head_state gives the top folder, the branch, the HEAD commit and every changed path;
// operation_in_progress tells a rebase, merge, commit copy or revert that git left waiting
// (or bare conflicts), taking the paths of git's state files from git itself so that linked
// worktrees are right too. list_worktrees names the other worktrees and the branch each has.
// restore_set_aside puts back changes an operation set aside and never fails: what did not
// go back is the warning it answers. Nothing is held between calls.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hk::gitops {

/// The sentence that says where set-aside changes are whenever they could not come back.
inline constexpr std::string_view kUnderSetAside = "Your uncommitted changes are under Set aside";

/// What head_state reports of a repository.
struct HeadState {
  std::string root;                // the top folder
  std::string branch;              // empty for a detached HEAD
  std::string head;                // full hash; empty before the first commit
  std::vector<std::string> dirty;  // every changed path, untracked files included
};

/// Whether head_state runs the status that lists the changed paths.
enum class DirtyPaths { read, skip };

/// An operation that git has left waiting.
struct OperationState {
  std::string kind;   // "rebase", "merge", "pick", "revert" or "conflict"
  std::string title;  // the sentence shown to the user
  std::vector<std::string> conflicts;
};

/// The state of the repository holding dir; fails with repo_root's texts ("{} no longer
/// exists", "This folder is not in a git repository"). With DirtyPaths::skip, dirty stays
/// empty and the status run is saved.
[[nodiscard]] std::expected<HeadState, std::string> head_state(const std::string& dir,
                                                               DirtyPaths dirty = DirtyPaths::read);
/// head_state for a top folder already found (repo_root), without asking for it again.
[[nodiscard]] HeadState head_state_at_root(const std::string& root, DirtyPaths dirty = DirtyPaths::read);
/// The changed paths of "status --porcelain=v1 -z" output: one per entry, the source of a
/// rename or copy (in either column) left out.
[[nodiscard]] std::vector<std::string> porcelain_paths(std::string_view output);
/// The operation waiting in the repository, or none (also outside a repository).
[[nodiscard]] std::optional<OperationState> operation_in_progress(const std::string& dir);
/// The other worktrees' current branches: branch name to folder. The worktree of dir itself,
/// detached and bare worktrees are left out; empty when git fails.
[[nodiscard]] std::map<std::string, std::string> list_worktrees(const std::string& dir);
/// The other worktree in which the branch is checked out, or none.
[[nodiscard]] std::optional<std::string> worktree_of_branch(const std::string& dir, const std::string& branch);
/// Puts back the newest stash entry when it is one this application set aside; answers the
/// warning for what could not go back, or none.
[[nodiscard]] std::optional<std::string> restore_set_aside(const std::string& dir);

}  // namespace hk::gitops
