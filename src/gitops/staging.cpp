/*
 * Stages or unstages paths, and commits what is staged on the current branch, as an amend, or on
 * another branch. A commit request first picks its route by branch name, then takes the repository
 * lock, reads the HEAD state and hands it to the function that commits. Those functions make their
 * checks on that state before they run any git command that changes something, so a refused
 * request leaves the repository as it was. A commit on another branch switches there with the
 * changes in place, and tries to switch back when the commit fails.
 */
#include "gitops/staging.h"

#include "core/log.h"
#include "core/text.h"
#include "gitops/repo_lock.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

constexpr const char* kChanged = "Something changed since you looked. Check the files again";
constexpr const char* kNoMessage = "Write a commit message";
constexpr const char* kNothingStaged = "Nothing is staged. Tick the files to commit first";

// Lets a git failure be followed by another sentence without a doubled stop: "hook failed."
// becomes "hook failed", and the caller adds ". You are on ...".
std::string without_final_stop(std::string text) {
  while (text.ends_with('.')) text.pop_back();
  return text;
}

// The commit on another branch, after the branch field named one that is not current.
std::expected<RunResult, std::string> commit_on_branch(const HeadState& state, const std::string& name,
                                                       const std::string& message, const std::string& expect,
                                                       bool back) {
  const std::string& root = state.root;
  if (!branch_name_ok(name) || git_exit_code(root, {"check-ref-format", "--branch", name}) != 0) {
    return std::unexpected(name + " is not a name a branch can have");
  }
  if (operation_in_progress(root)) return std::unexpected("Finish or stop the one that is waiting first");
  // expect is the HEAD the caller last saw; empty text turns this check off.
  if (!expect.empty() && expect != state.head) return std::unexpected(kChanged);
  if (trim(message).empty()) return std::unexpected(kNoMessage);
  // With --quiet, git diff exits with 0 when the index equals HEAD, so 0 means there is nothing to
  // commit.
  if (git_exit_code(root, {"diff", "--cached", "--quiet"}) == 0) return std::unexpected(kNothingStaged);

  const bool detached = state.branch.empty();
  // Remembered for the clean-up further down: only a branch made by this call may be deleted
  // again.
  const bool is_new = !rev_parse_verify(root, "refs/heads/" + name);
  if (is_new) {
    // The new branch starts at the current HEAD, so the index and the files stay exactly as they
    // are.
    auto switched = run_git(root, {"switch", "-c", name});
    if (!switched) return std::unexpected(switched.error());
    if (switched->code != 0) return std::unexpected(git_failure(*switched, "Git switch"));
  } else {
    if (auto other = worktree_of_branch(root, name)) {
      return std::unexpected(name + " is checked out in another worktree (" + *other + "). Commit there");
    }
    auto switched = run_git(root, {"switch", name});
    if (!switched) return std::unexpected(switched.error());
    // Switching to an existing branch carries the changes along, and git refuses if that would
    // overwrite one of them. Nothing has been committed by then, so the failure can be returned
    // directly.
    if (switched->code != 0) {
      return std::unexpected("Your changes do not fit on " + name +
                             " as they are: " + git_failure(*switched, "git switch") + ". Nothing was changed");
    }
  }
  log_line("gitops: commit staged on " + name + " in " + root);
  auto committed = run_git(root, {"commit", "-m", message});
  if (!committed) return std::unexpected(committed.error());
  if (committed->code != 0) {
    // A commit can still fail here, for example through a hook or a missing identity. The staged
    // changes travel back with the switch; a detached HEAD is restored by hash, as it has no
    // branch name.
    auto switched_back =
        detached ? run_git(root, {"switch", "--detach", state.head}) : run_git(root, {"switch", state.branch});
    bool back_ok = switched_back && switched_back->code == 0;
    // The order matters: git does not delete the branch that is checked out. The branch has no
    // commit of its own, since the commit failed.
    if (is_new && back_ok) (void)run_git(root, {"branch", "-D", name});
    std::string failure = git_failure(*committed, "Git commit");
    // Staying on the other branch without a word would leave the next commit there too.
    if (!back_ok) return std::unexpected(without_final_stop(failure) + ". You are on " + name + " now");
    return std::unexpected(failure);
  }

  std::string made = rev_parse_verify(root, "HEAD").value_or("");
  std::string short_made = short_hash(root, made);
  std::string suffix = is_new ? ", a new branch" : "";
  std::string text = "Committed " + short_made + " on " + name + suffix + ". You are on " + name + " now";
  std::optional<std::string> warning;
  if (back && !detached) {
    auto switched = run_git(root, {"switch", state.branch});
    if (!switched) return std::unexpected(switched.error());
    if (switched->code != 0) {
      // The commit already stands, so a refused return is a warning beside a finished result, and
      // the text keeps saying that the user is on the other branch.
      warning = "Could not go back to " + state.branch + ": " + git_failure(*switched, "git switch");
    } else {
      text = "Committed " + short_made + " on " + name + suffix + ". You are back on " + state.branch;
    }
  }
  return done_result(std::move(text), short_made, std::nullopt, std::move(warning));
}

std::expected<RunResult, std::string> commit_here(const HeadState& state, const std::string& message, bool amend,
                                                  const std::string& expect) {
  const std::string& root = state.root;
  // A waiting merge is finished by an ordinary commit, so it may pass; amending during a merge, or
  // committing during another operation, may not.
  if (auto waiting = operation_in_progress(root); waiting && (amend || waiting->kind != "merge")) {
    return std::unexpected(waiting->title + ". Finish or stop it first");
  }
  if (!expect.empty() && expect != state.head) return std::unexpected(kChanged);
  if (trim(message).empty()) return std::unexpected(kNoMessage);
  const bool nothing_staged = git_exit_code(root, {"diff", "--cached", "--quiet"}) == 0;
  if (amend) {
    if (state.head.empty()) return std::unexpected("There is no commit to amend yet");
    if (refs_containing(root, state.head)) {
      return std::unexpected(short_hash(root, state.head) +
                             " is already on a remote. Amending it would need a force push, so it is not offered");
    }
    // An amend with nothing staged is still allowed when the message differs. Both sides are
    // trimmed, so "Fix typo" and "Fix typo" with a line break after it count as equal.
    if (nothing_staged && trim(message) == trim(commit_message(root, state.head))) {
      return std::unexpected("Nothing changes: stage a file or edit the message");
    }
  } else if (nothing_staged) {
    return std::unexpected(kNothingStaged);
  }
  log_line("gitops: commit staged in " + root + (amend ? " (amend)" : ""));
  std::vector<std::string> args = amend ? std::vector<std::string>{"commit", "--amend", "-m", message}
                                        : std::vector<std::string>{"commit", "-m", message};
  auto committed = run_git(root, args);
  if (!committed) return std::unexpected(committed.error());
  if (committed->code != 0) return std::unexpected(git_failure(*committed, "Git commit"));
  std::string made = rev_parse_verify(root, "HEAD").value_or("");
  std::string short_made = short_hash(root, made);
  if (amend) return done_result("Amended: now " + short_made, short_made, std::nullopt, std::nullopt);
  // The first commit of a repository has nothing to go back to.
  std::optional<Undo> undo;
  if (!state.head.empty()) undo = undo_token(state, "mixed", made);
  return done_result("Committed " + short_made + ": " + commit_subject(root, made), short_made, std::move(undo),
                     std::nullopt);
}

}  // namespace

std::expected<void, std::string> git_stage(const std::string& cwd, const std::vector<std::string>& paths, bool on) {
  auto state = head_state(cwd, DirtyPaths::skip);
  if (!state) return std::unexpected(state.error());
  // An empty list must end here, because git add -A and git reset without a path act on the whole
  // tree.
  if (paths.empty()) return {};
  auto lock = lock_repository(state->root);
  std::vector<std::string> command;
  // -A also stages deletions, and "--" keeps a path that begins with a dash from being read as an
  // option. Unstaging resets the paths to HEAD; before the first commit there is no HEAD, so rm
  // --cached drops them from the index and leaves the files on disk.
  if (on) command = {"add", "-A", "--"};
  else if (!state->head.empty()) command = {"reset", "-q", "HEAD", "--"};
  else command = {"rm", "-q", "--cached", "--"};
  // A long list goes in several runs, each under the system's argument limit.
  for (const auto& chunk : chunk_paths(paths)) {
    std::vector<std::string> args = command;
    args.insert(args.end(), chunk.begin(), chunk.end());
    auto result = run_git(state->root, args);
    if (!result) return std::unexpected(result.error());
    if (result->code != 0) return std::unexpected(git_failure(*result, on ? "Git add" : "Git reset"));
  }
  return {};
}

// Also makes ordinary commits, when amend is false. It takes the lock itself, so callers must not
// hold it already.
std::expected<RunResult, std::string> amend_staged(const std::string& cwd, const std::string& message, bool amend,
                                                   const std::string& expect) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  auto lock = lock_repository(*root);
  return commit_here(head_state_at_root(*root, DirtyPaths::skip), message, amend, expect);
}

std::expected<RunResult, std::string> git_commit_staged(const std::string& cwd, const std::string& message, bool amend,
                                                        const std::string& expect,
                                                        const std::optional<std::string>& branch, bool back) {
  // A name made only of blanks counts as no branch, and " main " is taken as "main".
  std::string name = branch ? std::string(trim(*branch)) : std::string();
  if (name.empty()) return amend_staged(cwd, message, amend, expect);
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  // The lock is taken before the state is read, so the checks and the commit see one state.
  auto lock = lock_repository(*root);
  HeadState state = head_state_at_root(*root, DirtyPaths::skip);
  // On a detached HEAD state.branch is empty and name is not, so this never matches there and the
  // commit goes through a switch.
  if (name == state.branch) return commit_here(state, message, false, expect);
  return commit_on_branch(state, name, message, expect, back);
}

}  // namespace hk::gitops
