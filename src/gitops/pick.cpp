/*
 * Copies a single commit onto a branch, first as a preview and then for real. plan_pick and
 * run_pick both resolve the commit and choose between two routes with the same test: the current
 * branch goes through the work tree, another local branch through a tree merged without it. The
 * planners fill a GitPlan and mark it blocked when the copy can't go ahead. The runners do not
 * repeat most of those checks, so they need a fresh, unblocked plan, which git_run makes under the
 * repository lock before it calls run_pick. The plan also carries the file ticks and the message
 * from the preview into the run.
 */
#include "gitops/pick.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "gitops/dry_run.h"
#include "gitops/plan_parts.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

constexpr const char* kNoConflicts = "No conflicts in a dry run";

// No list at all means every file is ticked, while an empty list means none is. With the list
// {a.txt}, a.txt is ticked and b.txt is not.
bool is_ticked(const std::optional<std::vector<std::string>>& chosen, const std::string& path) {
  return !chosen || std::ranges::find(*chosen, path) != chosen->end();
}

// Both the preview's command and run_here's choice of route come from this list, so what is shown
// and what is run leave out the same files.
std::vector<std::string> unticked_paths(const std::vector<PlanFile>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) {
    if (!f.checked) paths.push_back(f.path);
  }
  return paths;
}

// A change equal to the commit's may already sit in the target under another hash (a copy
// made before); git's cherry comparison tells. When git cannot answer, the test is skipped.
bool has_twin(const std::string& root, const std::string& target, const std::string& hash, const std::string& base) {
  // With the commit's parent as the limit, git lists just this commit, marked as equivalent or
  // not, instead of the whole history since the branches parted.
  auto twin = has_equivalent_change(git_output(root, {"cherry", target, hash, base}));
  return twin && *twin;
}

// Plans the copy into the work tree. Refusals that make the copy pointless come before the files
// are read; later ones return a plan that already has its files, message and command filled in.
std::expected<GitPlan, std::string> plan_here(const HeadState& state, const Op& op, GitPlan plan,
                                              const std::string& hash, const std::string& short_form,
                                              const std::vector<std::string>& parents) {
  const std::string& root = state.root;
  const std::string place = place_of(state);
  // The refusal has to be the last step added: git_run reports the last step's text as the error
  // of a blocked plan.
  auto refuse = [&](const char* kind, std::string text) {
    plan.blocked = true;
    add_step(plan, kind, std::move(text));
    return plan;
  };
  if (parents.size() >= 2) return refuse("info", "Copying a merge commit is not offered. Merge its branch instead");
  // Exit code 0 means the commit is already in the history of head. Any other code, a git failure
  // included, lets the planning go on.
  if (git_exit_code(root, {"merge-base", "--is-ancestor", hash, state.head}) == 0) {
    return refuse("ok", place + " already has this commit. Nothing to do");
  }
  const std::string base = parents.empty() ? parent_or_empty_tree(root, hash) : parents.front();
  if (!parents.empty() && has_twin(root, state.head, hash, base)) {
    return refuse("ok", place + " already has the same change. Nothing to do");
  }
  plan.files = commit_files(root, base, hash);
  for (auto& f : plan.files) f.checked = is_ticked(op.files, f.path);
  DryRunConflicts dry;
  if (!parents.empty()) {
    // A three-way merge with the commit's parent as base: only what the commit itself changed is
    // carried over to head, not the history before it.
    dry = dry_run_conflicts(root, base, state.head, hash);
    mark_conflicts(plan.files, dry.conflicts);
  }
  // For a commit of three files with one unticked, ticked is 2 and total is 3, so the label ends
  // in "2 of 3" and the step about a partial copy is added.
  const auto ticked = static_cast<std::size_t>(std::ranges::count_if(plan.files, &PlanFile::checked));
  const std::size_t total = plan.files.size();
  plan.checkable = true;
  plan.files_label = "Files to bring \u00b7 " + std::to_string(ticked) + " of " + std::to_string(total);
  add_step(plan, "ok", "A new commit with the same changes lands on top of " + place);
  add_step(plan, "info", "The original stays where it is");
  if (ticked > 0 && ticked < total) {
    add_step(plan, "info", "Only " + std::to_string(ticked) + " of its " + plural(total, "file") + " come along");
  }
  // An emptied message stays empty in the preview; apply_message later treats it as no change and
  // keeps the copied one.
  plan.message = op.message ? *op.message : commit_message(root, hash);
  const auto left_out = unticked_paths(plan.files);
  if (left_out.empty()) {
    plan.command = "git cherry-pick " + short_form;
  } else {
    // The command for a partial copy mirrors the steps of run_here: pick without committing, put
    // the left-out paths back, commit with the original's message and author.
    std::string words;
    for (const auto& path : left_out) words += (words.empty() ? "" : " ") + shell_word(path);
    plan.command = "git cherry-pick -n " + short_form + " && git checkout HEAD -- " + words + " && git commit -C " +
                   short_form;
  }
  plan.go = "Copy commit";
  // A dry run that could not be made is only a warning here, because the real cherry-pick can
  // still stop at a conflict and leave it to the user.
  if (dry.note) add_step(plan, "warn", *dry.note);
  if (ticked == 0) return refuse("warn", "Tick at least one file");
  std::vector<std::string> conflicts;
  // Conflicts in unticked files don't count, since run_here puts those files back as HEAD has them
  // before it looks for conflicts.
  for (const auto& f : plan.files) {
    if (f.checked && f.conflict) conflicts.push_back(f.path);
  }
  if (!conflicts.empty()) {
    plan.conflicts = conflicts;
    // A partial copy can't stop halfway for the user: run_here abandons it when a kept file is in
    // conflict. So a conflict blocks it here, while a whole copy may start and stop.
    if (!left_out.empty()) {
      return refuse("stop", join_paths(conflicts) +
                                " changed on both sides. Untick it to leave it out, or bring the whole commit and "
                                "resolve it");
    }
    add_step(plan, "warn", join_paths(conflicts) + " changed on both sides. It stops there so you can resolve it");
    plan.go = "Start, then resolve " + plural(conflicts.size(), "file");
  } else if (!parents.empty() && !dry.note) {
    // Said only when a dry run really took place, so neither a first commit nor a failed dry run
    // gets this promise.
    add_step(plan, "ok", kNoConflicts);
  }
  set_aside_note(plan, state.dirty.size());
  add_step(plan, "info", "Nothing is pushed");
  return plan;
}

// Plans the copy onto a branch that is not checked out here. The tick list in op.files is not
// read: the run writes the merged tree as a whole, so the commit comes with all its files.
std::expected<GitPlan, std::string> plan_elsewhere(const HeadState& state, const Op& op, GitPlan plan,
                                                   const std::string& hash, const std::string& short_form,
                                                   const std::vector<std::string>& parents, const std::string& tip) {
  const std::string& root = state.root;
  auto refuse = [&](const char* kind, std::string text) {
    plan.blocked = true;
    add_step(plan, kind, std::move(text));
    return plan;
  };
  // The in-memory merge needs the commit's parent as its base, so a commit without one can't take
  // this route.
  if (parents.empty()) return refuse("info", "The first commit of a repo is not copied to another branch");
  if (parents.size() >= 2) return refuse("info", "Copying a merge commit is not offered. Merge its branch instead");
  const std::string& parent = parents.front();
  // Moving a branch that another worktree has checked out would leave that worktree's files and
  // index behind its own HEAD.
  if (auto other = worktree_of_branch(root, op.into)) {
    return refuse("stop", op.into + " is checked out in another worktree (" + *other + "). Work on it there");
  }
  if (git_exit_code(root, {"merge-base", "--is-ancestor", hash, tip}) == 0) {
    return refuse("ok", op.into + " already has this commit. Nothing to do");
  }
  if (has_twin(root, tip, hash, parent)) return refuse("ok", op.into + " already has the same change. Nothing to do");
  plan.files = commit_files(root, parent, hash);
  auto dry = dry_run_conflicts(root, parent, tip, hash);
  mark_conflicts(plan.files, dry.conflicts);
  plan.files_label = files_label(plan.files);
  add_step(plan, "ok", "A new commit with the same changes lands on top of " + op.into);
  add_step(plan, "info", "The original stays where it is");
  add_step(plan, "ok", "Without leaving " + (state.branch.empty() ? std::string("where you are") : state.branch) +
                           ": your folder and uncommitted files are not touched");
  // This is the equivalent a user could type. run_elsewhere does not switch branches; it reaches
  // the same result with commit-tree and update-ref.
  plan.command = "git switch " + shell_word(op.into) + " && git cherry-pick " + short_form + " && git switch -";
  plan.message = op.message ? *op.message : commit_message(root, hash);
  plan.go = "Copy commit";
  // The run cannot make the commit without the merge the dry run tried, so a dry run that
  // cannot be made blocks the copy here rather than failing after the user pressed the button.
  if (dry.note) return refuse("stop", *dry.note);
  if (dry.conflicts.empty()) {
    add_step(plan, "ok", kNoConflicts);
    add_step(plan, "info", "Nothing is pushed");
    return plan;
  }
  // There is no work tree on this route in which a conflict could be resolved, so even one
  // conflicting file blocks the copy.
  plan.conflicts = dry.conflicts;
  return refuse("stop", join_paths(dry.conflicts) + " changed on both sides. Switch to " + op.into +
                            " and copy it there, so you can resolve it");
}

// The message the user edited replaces the copied one by one amend; a failed amend keeps the
// copy and says so instead of reporting plain success.
std::optional<std::string> apply_message(const std::string& root, const std::optional<std::string>& chosen,
                                         const std::string& own) {
  // The plan's message defaults to the commit's own, so an unedited one compares equal and no
  // amend runs. The comparison ignores outer whitespace: "Fix typo" with a trailing newline equals
  // "Fix typo".
  if (!chosen || trim(*chosen).empty() || trim(*chosen) == trim(own)) return std::nullopt;
  auto amended = run_git_env(root, {"commit", "--amend", "-m", *chosen});
  if (!amended) return "Could not use your message: " + amended.error();
  if (amended->code != 0) return "Could not use your message: " + git_failure(*amended, "git commit --amend");
  return std::nullopt;
}

// The order matters: set the user's changes aside, pick, amend the message, read the new HEAD,
// then put the changes back. Each failure after the set-aside goes through a helper that is told
// about it, so the error can cover the user's changes too.
std::expected<RunResult, std::string> run_here(const HeadState& state, const GitPlan& plan, const std::string& hash,
                                               const std::string& short_form) {
  const std::string& root = state.root;
  const std::string own = commit_message(root, hash);
  auto set_aside = set_aside_changes(state, "copying " + short_form);
  if (!set_aside) return std::unexpected(set_aside.error());
  const auto left_out = unticked_paths(plan.files);
  if (left_out.empty()) {
    auto picked = run_git_env(root, {"cherry-pick", hash});
    if (!picked) return std::unexpected(start_failure(*set_aside, picked.error()));
    if (picked->code != 0) {
      // A non-zero exit has two meanings. With an operation in progress the pick stopped at a
      // conflict, which is returned as a result for the user to finish; otherwise it failed
      // outright and the changes are put back at once.
      if (operation_in_progress(root)) {
        log_line("gitops: copying " + short_form + " stopped on conflicts");
        auto stopped = stopped_result(root, "Copying the commit");
        // The changes stay aside until the stopped copy is finished or stopped.
        if (*set_aside) stopped.warning = std::string(kUnderSetAside);
        return stopped;
      }
      return std::unexpected(fail_after_set_aside(root, *set_aside, git_failure(*picked, "Git cherry-pick")));
    }
  } else {
    // The half-made copy has to leave the index and work tree before the user's changes return, or
    // the two would mix.
    auto abandon = [&](std::string error) {
      (void)run_git_env(root, {"reset", "--merge"});
      return std::unexpected(fail_after_set_aside(root, *set_aside, std::move(error)));
    };
    // A non-zero exit is not judged yet, because a conflict in a file about to be left out causes
    // one too. It is weighed once those files are back.
    auto picked = run_git_env(root, {"cherry-pick", "-n", hash});
    if (!picked) return std::unexpected(start_failure(*set_aside, picked.error()));
    // Without a commit git's copy has nothing left to finish; any state it kept would show the
    // folder as a copy waiting for the user.
    (void)run_git_env(root, {"cherry-pick", "--quit"});
    for (const auto& path : left_out) {
      // A path missing from HEAD was added by the commit, and a checkout from HEAD would fail on
      // it, so it is removed instead. If the commit edits a.txt and adds b.txt and both are
      // unticked, a.txt is checked out and b.txt is deleted.
      const bool in_head = git_exit_code(root, {"cat-file", "-e", "HEAD:" + path}) == 0;
      auto put_back = in_head ? run_git_env(root, {"checkout", "HEAD", "--", path})
                              : run_git_env(root, {"rm", "-q", "-f", "--ignore-unmatch", "--", path});
      if (!put_back) return abandon(put_back.error());
      if (put_back->code != 0) return abandon(git_failure(*put_back, "Leaving a file out"));
    }
    // The left-out paths are settled by now, so a conflict still present belongs to a file the
    // user wanted to keep.
    if (!conflicted_files(root).empty()) {
      return abandon(picked->code != 0 ? git_failure(*picked, "Git cherry-pick") : "Some files still have conflicts");
    }
    // Git names conflicts in its output. A failure without that word had another cause, and
    // committing after it could record an incomplete copy.
    const bool conflict_said =
        picked->out.find("CONFLICT") != std::string::npos || picked->err.find("CONFLICT") != std::string::npos;
    // A conflict only in files that were left out is no failure: those files are back as HEAD has them.
    if (picked->code != 0 && !conflict_said) return abandon(git_failure(*picked, "Git cherry-pick"));
    // Exit code 0 means the index equals HEAD. Git would refuse an empty commit, so this gives a
    // clearer reason first.
    if (git_exit_code(root, {"diff", "--cached", "--quiet"}) == 0) return abandon("Nothing is left to copy with these files");
    // Takes over the message, author and author date of the original, as a plain cherry-pick
    // would.
    auto committed = run_git_env(root, {"commit", "-C", hash});
    if (!committed) return abandon(committed.error());
    if (committed->code != 0) return abandon(git_failure(*committed, "Git commit"));
  }
  // The amend replaces the commit and so changes its hash. HEAD is read only afterwards, so that
  // the result and the undo token name the commit that remains.
  std::optional<std::string> warning = apply_message(root, plan.message, own);
  const std::string after = rev_parse_verify(root, "HEAD").value_or("");
  // Trouble in putting the changes back becomes a warning, not an error, because the copy already
  // exists at this point.
  if (*set_aside) add_warning(warning, restore_set_aside(root));
  return done_result("Copied " + short_form + " onto " + place_of(state), short_hash(root, after),
                     undo_token(state, "keep", after), std::move(warning));
}

// The tip read here serves three times: as one side of the merge, as the new commit's parent and
// as the old value update-ref checks. With parent P, tip T and commit C, the merge of T and C over
// base P gives the tree, which is committed on top of T.
std::expected<RunResult, std::string> run_elsewhere(const HeadState& state, const Op& op, const GitPlan& plan,
                                                    const std::string& hash, const std::string& short_form) {
  const std::string& root = state.root;
  auto tip = resolve_local_branch(root, op.into);
  if (!tip) return std::unexpected(tip.error());
  auto parents = commit_parents(root, hash);
  if (parents.empty()) return std::unexpected("This commit has no parent");
  auto dry = merge_tree_dry_run(root, parents.front(), *tip, hash);
  if (!dry) return std::unexpected(dry.error());
  // Checked again because the tip and the merge are read anew here, not taken from the plan.
  if (!dry->conflicts.empty()) {
    return std::unexpected(join_paths(dry->conflicts) + " changed on both sides. Switch to " + op.into +
                           " to resolve that");
  }
  // A message of nothing but whitespace falls back to the commit's own, in line with apply_message
  // on the other route.
  const std::string message =
      plan.message && !trim(*plan.message).empty() ? *plan.message : commit_message(root, hash);
  auto made = commit_tree_as_author(root, dry->tree, *tip, hash, message);
  if (!made) return std::unexpected(made.error());
  // The old tip makes git refuse when the branch moved since it was read.
  auto moved = run_git_env(root, {"update-ref", "-m", "Harborkit: copy " + short_form + " onto " + op.into,
                                  "refs/heads/" + op.into, *made, *tip});
  if (!moved) return std::unexpected(moved.error());
  // On failure the branch keeps its old tip; the commit just written stays in the object store
  // with no branch pointing to it.
  if (moved->code != 0) return std::unexpected(git_failure(*moved, "Git update-ref"));
  return done_result("Copied " + short_form + " onto " + op.into, short_hash(root, *made),
                     Undo{"ref", op.into, *tip, *made}, std::nullopt);
}

}  // namespace

// Only the author fields are passed to git. The committer is left to git's usual settings, so the
// copy records who made it as well as who wrote the change.
std::expected<std::string, std::string> commit_tree_as_author(const std::string& dir, const std::string& tree,
                                                              const std::string& parent,
                                                              const std::string& author_commit,
                                                              const std::string& message) {
  auto who = git_output(dir, {"log", "-1", "--format=%an%x1f%ae%x1f%aI", author_commit, "--"});
  if (!who) return std::unexpected(who.error());
  // The unit separator keeps names with spaces or punctuation in one piece. Exactly three pieces
  // must come out, so a missing or extra field is an error rather than a wrong author.
  auto pieces = split(trim(*who), '\x1f');
  if (pieces.size() != 3) return std::unexpected("Could not read the commit's author");
  auto made = run_git_env(dir, {"commit-tree", tree, "-p", parent, "-m", message},
                          {{"GIT_AUTHOR_NAME", std::string(pieces[0])},
                           {"GIT_AUTHOR_EMAIL", std::string(pieces[1])},
                           {"GIT_AUTHOR_DATE", std::string(pieces[2])}});
  if (!made) return std::unexpected(made.error());
  if (made->code != 0) return std::unexpected(git_failure(*made, "git commit-tree"));
  return trimmed(made->out);
}

std::expected<GitPlan, std::string> plan_pick(const HeadState& state, const Op& op, GitPlan plan) {
  const std::string& root = state.root;
  auto hash = resolve_commit(root, op.hash);
  if (!hash) return std::unexpected(hash.error());
  // With main checked out, an empty target or "main" means here and "dev" means elsewhere. When
  // state.branch is empty, a named target counts as elsewhere. run_pick repeats this test, and the
  // two must agree or a plan made for one route would run on the other.
  const bool elsewhere = !op.into.empty() && op.into != state.branch;
  std::string tip;
  if (elsewhere) {
    auto found = resolve_local_branch(root, op.into);
    if (!found) return std::unexpected(found.error());
    tip = *found;
  }
  const std::string short_form = short_hash(root, *hash);
  const std::string target = elsewhere ? op.into : place_of(state);
  plan.title = "Copy a commit onto " + target;
  plan.sub = short_form + " \u00b7 " + commit_subject(root, *hash);
  plan.route = PlanRoute{short_form, target, "onto"};
  plan.highlight = {*hash};
  auto parents = commit_parents(root, *hash);
  if (elsewhere) return plan_elsewhere(state, op, std::move(plan), *hash, short_form, parents, tip);
  return plan_here(state, op, std::move(plan), *hash, short_form, parents);
}

// The commit is resolved again from op, while files and message come from the plan. The
// merge-commit refusal is made only in planning, so a blocked plan must not be passed in.
std::expected<RunResult, std::string> run_pick(const HeadState& state, const Op& op, const GitPlan& plan) {
  auto hash = resolve_commit(state.root, op.hash);
  if (!hash) return std::unexpected(hash.error());
  const std::string short_form = short_hash(state.root, *hash);
  if (!op.into.empty() && op.into != state.branch) return run_elsewhere(state, op, plan, *hash, short_form);
  return run_here(state, plan, *hash, short_form);
}

}  // namespace hk::gitops
