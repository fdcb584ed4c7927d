/*
 * Previews and runs the undoing of one commit as a new commit on top of HEAD. plan_revert fills
 * the GitPlan it is given and reports a case that can't run as a blocked plan, keeping errors for
 * a commit that can't be resolved. run_revert looks the commit up again and takes just the message
 * from the plan. Its order matters: changes go aside, git reverts, the message is replaced, the
 * new HEAD is read, and the changes come back last.
 */
#include "gitops/revert.h"

#include "core/log.h"
#include "core/text.h"
#include "gitops/dry_run.h"
#include "gitops/plan_parts.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {

std::expected<GitPlan, std::string> plan_revert(const HeadState& state, const Op& op, GitPlan plan) {
  const std::string& root = state.root;
  auto hash = resolve_commit(root, op.hash);
  if (!hash) return std::unexpected(hash.error());
  const std::string short_form = short_hash(root, *hash);
  const std::string subject = commit_subject(root, *hash);
  plan.title = "Revert a commit";
  plan.sub = short_form + " \u00b7 " + subject;
  plan.highlight = {*hash};
  // Any exit code but 0 blocks the plan, so a check that fails counts as "not in this history". A
  // commit is its own ancestor, so HEAD itself passes.
  if (git_exit_code(root, {"merge-base", "--is-ancestor", *hash, state.head}) != 0) {
    plan.blocked = true;
    add_step(plan, "info", place_of(state) + " does not have this commit, so there is nothing to revert here");
    return plan;
  }
  auto parents = commit_parents(root, *hash);
  if (parents.empty()) {
    plan.blocked = true;
    add_step(plan, "info", "The first commit can't be reverted here");
    return plan;
  }
  plan.files = commit_files(root, *hash, parents.front());
  // With the commit as the base, the step back to its parent is applied to HEAD. If the commit
  // turned a line from 1 into 2 and HEAD still has 2, the line becomes 1; if HEAD has 3 by now,
  // both sides differ from the base and the file conflicts.
  auto dry = dry_run_conflicts(root, *hash, state.head, parents.front());
  mark_conflicts(plan.files, dry.conflicts);
  plan.files_label = plural(plan.files.size(), "file") + " change back";
  add_step(plan, "ok", "A new commit that undoes " + short_form + " lands on top of " + place_of(state));
  add_step(plan, "info", "History stays as it is, so this is safe for commits that are already pushed");
  if (parents.size() > 1) add_step(plan, "info", "It is a merge, so it goes back to its first parent");
  if (dry.note) add_step(plan, "warn", *dry.note);
  // A blank edited message is passed on as it is; run_revert then leaves git's own message in
  // place.
  plan.message = op.message ? *op.message : "Revert \"" + subject + "\"\n\nThis reverts commit " + *hash + ".";
  plan.command = "git revert " + std::string(parents.size() > 1 ? "-m 1 " : "") + short_form;
  plan.go = "Revert commit";
  // Conflicts don't block the plan, they change what the button promises. A note from the dry run
  // also holds back the "No conflicts" line below.
  if (!dry.conflicts.empty()) {
    add_step(plan, "warn", join_paths(dry.conflicts) + " changed since. It stops there so you can resolve it");
    plan.conflicts = dry.conflicts;
    plan.go = "Start, then resolve " + plural(dry.conflicts.size(), "file");
  } else if (!dry.note) {
    add_step(plan, "ok", "No conflicts in a dry run");
  }
  set_aside_note(plan, state.dirty.size());
  add_step(plan, "info", "Nothing is pushed");
  return plan;
}

std::expected<RunResult, std::string> run_revert(const HeadState& state, const std::string& hash_text,
                                                 const GitPlan& plan) {
  const std::string& root = state.root;
  auto hash = resolve_commit(root, hash_text);
  if (!hash) return std::unexpected(hash.error());
  const std::string short_form = short_hash(root, *hash);
  const bool merge = commit_parents(root, *hash).size() >= 2;
  auto set_aside = set_aside_changes(state, "reverting " + short_form);
  if (!set_aside) return std::unexpected(set_aside.error());
  std::vector<std::string> args = {"revert", "--no-edit"};
  // Git won't revert a merge unless -m names the parent to go back to; parent 1 is the one the
  // preview compared with.
  if (merge) args.insert(args.end(), {"-m", "1"});
  args.push_back(*hash);
  auto reverted = run_git_env(root, args);
  if (!reverted) return std::unexpected(start_failure(*set_aside, reverted.error()));
  if (reverted->code != 0) {
    // Git exits with an error both for a conflict and for a revert that never began. Only an
    // operation still in progress means the user has something to resolve.
    if (operation_in_progress(root)) {
      log_line("gitops: revert of " + short_form + " stopped on conflicts");
      auto stopped = stopped_result(root, "The revert");
      // The changes stay aside until the stopped revert is finished or stopped.
      if (*set_aside) stopped.warning = std::string(kUnderSetAside);
      return stopped;
    }
    return std::unexpected(fail_after_set_aside(root, *set_aside, git_failure(*reverted, "Git revert")));
  }
  std::optional<std::string> warning;
  // Both sides are trimmed, so a trailing line break alone causes no amend. This has to run before
  // the changes come back: an amend commits the whole index and would take in whatever is staged.
  if (plan.message && !trim(*plan.message).empty() && trim(*plan.message) != trim(commit_message(root, "HEAD"))) {
    // A failed rewording keeps git's own message and says so instead of reporting plain success.
    auto amended = run_git_env(root, {"commit", "--amend", "-m", *plan.message});
    if (!amended) warning = "Could not use your message: " + amended.error();
    else if (amended->code != 0) warning = "Could not use your message: " + git_failure(*amended, "git commit --amend");
  }
  // Read after the amend, which gives the commit a new hash; the undo token has to name the final
  // one.
  const std::string after = rev_parse_verify(root, "HEAD").value_or("");
  if (*set_aside) add_warning(warning, restore_set_aside(root));
  return done_result("Reverted " + short_form, short_hash(root, after), undo_token(state, "keep", after),
                     std::move(warning));
}

}  // namespace hk::gitops
