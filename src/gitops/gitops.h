// gitops.h: the git workspace, the core of the git view.
//
// Reads a repository's status (status.h), branches, stash entries and waiting operation
// (branches.h) and the diff of one file (file_diff.h); stages and commits (staging.h) and
// fetches (fetch.h). Every body runs on the blocking pool and blocks there on git; git runs
// through the workspace runner (workspace_git.h) and reads the repository fresh each time
// (repo_state.h). Commands that change a repository hold its lock (repo_lock.h) for all their
// steps; the branch list keeps two process-wide count caches. Steps that change history
// answer a RunResult with an Undo token, and the view's Op and Undo records are read strictly
// (run_result.h). History operations are previewed and then run from a fresh preview
// (plan.h): merging (merge.h), copying a commit (pick.h), folding and moving commits
// (history_moves.h on rewrite.h), taking back or amending the last commit (last_commit.h),
// reverting (revert.h), setting aside, bringing back and switching (set_aside.h); a stopped
// one is continued or stopped (resolve.h) and a finished one taken back (undo.h). Commands: git_status, git_branches, git_file_diff,
// git_stage, git_commit_staged, git_fetch, git_plan, git_run, git_resolve, git_undo
// (register_gitops_commands). The agent helpers git_review, git_suggest_message and git_ask
// ask Claude Code or Codex once (agent_commands.h).
#pragma once

namespace hk::gitops {

/// Installs the bodies of the built git-workspace commands and the Op and Undo readers.
void register_gitops_commands();

}  // namespace hk::gitops
