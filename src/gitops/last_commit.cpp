/*
 * Takes the commit at HEAD off its branch or amends it, each as a preview and a run. The previews
 * refuse a commit that refs_containing finds on a remote; the run functions do not ask again, so
 * they belong after a fresh plan that is not blocked. Undoing is a reset to the first parent.
 * Amending stages the ticked files, commits with --amend and unstages those files when git refuses
 * a step. Both runs answer with an undo record, so the step can be taken back.
 */
#include "gitops/last_commit.h"

#include <algorithm>

#include "core/text.h"
#include "gitops/plan_parts.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {

// Reasons to refuse are put into the plan as steps, so there is no error side. The number of
// parents picks the case: none is refused, one brings the changes back as uncommitted, and two or
// more means a merge.
GitPlan plan_undo_commit(const HeadState& state, GitPlan plan) {
  const std::string& root = state.root;
  const std::string short_form = short_hash(root, state.head);
  plan.title = "Undo the last commit";
  plan.sub = short_form + " \u00b7 " + commit_subject(root, state.head);
  plan.highlight = {state.head};
  if (refs_containing(root, state.head)) {
    plan.blocked = true;
    add_step(plan, "stop",
             short_form + " is already on a remote. Undoing it would need a force push, so it is not offered. "
                          "Revert it instead (R)");
    return plan;
  }
  auto parents = commit_parents(root, state.head);
  if (parents.empty()) {
    plan.blocked = true;
    add_step(plan, "info", "This is the first commit. There is nothing before it to go back to");
    return plan;
  }
  if (parents.size() == 1) {
    // What differs between the only parent and HEAD is what shows up as uncommitted once the
    // branch is back at that parent.
    plan.files = commit_files(root, parents.front(), state.head);
    add_step(plan, "ok", short_form + " comes off " + place_of(state));
    add_step(plan, "ok", "Its " + plural(plan.files.size(), "file") + " come back as uncommitted changes. Nothing is lost");
    plan.files_label = plural(plan.files.size(), "file") + " come back";
    plan.command = "git reset HEAD~1";
  } else {
    add_step(plan, "ok", "The merge comes off " + place_of(state) + ", which goes back to " +
                             short_hash(root, parents.front()));
    add_step(plan, "info", "The branch that was merged is not touched");
    plan.command = "git reset --keep HEAD~1";
  }
  add_step(plan, "ok", "It is not pushed yet, so nothing else changes");
  plan.go = "Undo commit";
  return plan;
}

// The first parent is where the branch stood before the commit, for an ordinary commit and for a
// merge alike.
std::expected<RunResult, std::string> run_undo_commit(const HeadState& state) {
  const std::string& root = state.root;
  auto parents = commit_parents(root, state.head);
  if (parents.empty()) return std::unexpected("There is nothing before this commit");
  const std::string& parent = parents.front();
  const bool merge = parents.size() >= 2;
  // A mixed reset moves the branch and the index but leaves the files, so the commit's changes
  // stay as uncommitted ones. For a merge that would leave all the merged changes lying in the
  // work tree, so --keep takes them out too and refuses if a file it must change has local edits.
  auto reset = merge ? run_git_env(root, {"reset", "--keep", parent})
                     : run_git_env(root, {"reset", "-q", "--mixed", parent});
  if (!reset) return std::unexpected(reset.error());
  if (reset->code != 0) return std::unexpected(git_failure(*reset, "Git reset"));
  // The undo record names the kind of reset that was used, the branch, and the commit before and
  // after. The old commit still exists after the reset, so its short form can still be looked up.
  return done_result("Undid " + short_hash(root, state.head), std::nullopt,
                     Undo{merge ? "keep" : "mixed", state.branch, state.head, parent}, std::nullopt);
}

// The plan carries the ticks in plan.files and the text in plan.message, and run_amend works from
// them.
GitPlan plan_amend(const HeadState& state, const Op& op, GitPlan plan) {
  const std::string& root = state.root;
  const std::string short_form = short_hash(root, state.head);
  plan.title = "Amend the last commit";
  plan.sub = short_form + " \u00b7 " + commit_subject(root, state.head);
  plan.highlight = {state.head};
  // Blocks the plan and returns a copy of it as filled so far, so a refused preview keeps its
  // title and highlight.
  auto refuse = [&](std::string text) {
    plan.blocked = true;
    add_step(plan, "stop", std::move(text));
    return plan;
  };
  if (refs_containing(root, state.head)) {
    return refuse(short_form + " is already on a remote. Rewriting it would need a force push, so it is not offered. "
                               "Revert it instead (R)");
  }
  // An amend commits the whole index, so anything staged earlier would go in along with the ticked
  // files.
  if (auto staged = git_output(root, {"diff", "--cached", "--name-only"}); staged && !trim(*staged).empty()) {
    return refuse("Some changes are staged in Terminal. Commit or unstage them first, so only what you tick goes in");
  }
  plan.files = uncommitted_files(root);
  // When op.files is given, even as an empty list, it decides every tick; otherwise the flags stay
  // as uncommitted_files set them. With files a and b and op.files holding only a, the label says
  // "1 of 2".
  if (op.files) {
    for (auto& f : plan.files) f.checked = std::ranges::find(*op.files, f.path) != op.files->end();
  }
  std::vector<std::string> ticked;
  for (const auto& f : plan.files) {
    if (f.checked) ticked.push_back(f.path);
  }
  plan.checkable = !plan.files.empty();
  plan.files_label = "Add uncommitted files to it \u00b7 " + std::to_string(ticked.size()) + " of " +
                     std::to_string(plan.files.size());
  add_step(plan, "ok", short_form + " is rewritten and gets a new hash");
  add_step(plan, "ok", "It is not pushed yet, so nothing else changes");
  if (!ticked.empty()) {
    add_step(plan, "info", plural(ticked.size(), "uncommitted file") + (ticked.size() == 1 ? " is" : " are") + " added to it");
  } else if (plan.files.empty()) {
    add_step(plan, "info", "Only the message changes");
  } else {
    add_step(plan, "info", "Only the message changes. Tick files below to add them too");
  }
  plan.message = op.message ? *op.message : commit_message(root, state.head);
  std::string add;
  // The git add part appears only when something is ticked, and && keeps the amend from running
  // after a failed add.
  if (!ticked.empty()) {
    add = "git add -A --";
    for (const auto& path : ticked) add += " " + shell_word(path);
    add += " && ";
  }
  plan.command = add + "git commit --amend -m " + shell_quote(*plan.message);
  plan.go = "Amend commit";
  return plan;
}

// Takes the ticks from the plan, not from op.files, so what goes in is what the preview showed.
std::expected<RunResult, std::string> run_amend(const HeadState& state, const Op& op, const GitPlan& plan) {
  const std::string& root = state.root;
  std::vector<std::string> ticked;
  for (const auto& f : plan.files) {
    if (f.checked) ticked.push_back(f.path);
  }
  // All paths are checked before the first git add, so one stale tick ends the run with the index
  // untouched.
  for (const auto& path : ticked) {
    if (std::ranges::find(state.dirty, path) == state.dirty.end()) {
      return std::unexpected(path + " has no uncommitted changes");
    }
  }
  const std::optional<std::string> message = op.message ? op.message : plan.message;
  if (!message || trim(*message).empty()) return std::unexpected("Write a commit message");
  const std::string own = commit_message(root, state.head);
  // Both sides are trimmed, so a difference in surrounding blank space does not count as an edit.
  if (ticked.empty() && trim(*message) == trim(own)) {
    return std::unexpected("Nothing changes: tick a file or edit the message");
  }
  if (!ticked.empty()) {
    // The paths may go to git in several calls, so a later chunk can fail after earlier ones are
    // staged. With -A a deleted file is staged as a deletion, and -- keeps a path that starts with
    // a dash from being read as an option.
    for (const auto& chunk : chunk_paths(ticked)) {
      std::vector<std::string> args = {"add", "-A", "--"};
      args.insert(args.end(), chunk.begin(), chunk.end());
      auto added = run_git_env(root, args);
      if (!added) return std::unexpected(added.error());
      // All ticked paths are reset, not just this chunk, to cover the chunks already added. This
      // loses no earlier staging as long as the plan was refused while something was staged.
      if (added->code != 0) {
        (void)run_git_paths(root, {"reset", "-q"}, ticked);
        return std::unexpected(git_failure(*added, "Git add"));
      }
    }
  }
  auto amended = run_git_env(root, {"commit", "--amend", "-m", *message});
  if (!amended) return std::unexpected(amended.error());
  if (amended->code != 0) {
    // What this run staged goes out of the index again; HEAD never moved.
    if (!ticked.empty()) (void)run_git_paths(root, {"reset", "-q"}, ticked);
    return std::unexpected(git_failure(*amended, "Git commit --amend"));
  }
  // The amend gave the commit a new hash, so HEAD is read again; state.head still holds the old
  // one, which the sentence names.
  const std::string after = rev_parse_verify(root, "HEAD").value_or("");
  const std::string now = after.empty() ? std::string() : short_hash(root, after);
  return done_result("Amended " + short_hash(root, state.head) + ", now " + now, now,
                     undo_token(state, "mixed", after), std::nullopt);
}

}  // namespace hk::gitops
