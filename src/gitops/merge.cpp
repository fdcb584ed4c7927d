/*
 * Brings one branch into another by fast-forward, merge commit, squash or rebase, first as a
 * preview and then for real. plan_merge resolves both branches, settles the way, gathers commits,
 * files and conflicts side by side and turns them into steps and a command. run_merge resolves the
 * names again and splits in two: merge_here works in the work tree with uncommitted changes set
 * aside, while merge_elsewhere builds the commit from objects and moves the branch without a
 * checkout. The way travels in the plan, where an empty plan.modes means fast-forward. Conflicts
 * may be left open for the user only on the current branch, and only by a merge or a rebase.
 */
#include "gitops/merge.h"

#include <utility>

#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "gitops/dry_run.h"
#include "gitops/plan_parts.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

// This way is not offered as a choice. plan_merge leaves plan.modes empty and sets plan.mode to
// "merge", and way_of turns that combination back into this name.
constexpr const char* kFastForward = "fast-forward";

std::string joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const auto& p : paths) {
    if (!text.empty()) text += ", ";
    text += p;
  }
  return text;
}

// Used by the preview and by merge_elsewhere, so both refuse in the same words. A branch that is
// not checked out has no files in which a conflict could be resolved.
std::string other_branch_conflict(const std::vector<std::string>& conflicts, const std::string& into) {
  return joined(conflicts) + " changed on both sides. Switch to " + into + " to resolve that";
}

// The rebase refuses commits that someone else may already have: those reachable from a
// remote-tracking branch.
std::uint32_t unpushed_count(const std::string& root, const std::string& tip, const std::string& source) {
  // Everything after --not is left out of the count: what the source has and what any
  // remote-tracking branch has. With three own commits of which one is pushed the answer is 2.
  auto out = git_output(root, {"rev-list", "--count", tip, "--not", source, "--remotes", "--"});
  // Failure and unreadable output both count as 0. The caller compares this with the number of
  // commits to move, so 0 makes it refuse the rebase whenever there are any.
  if (!out) return 0;
  std::string text = trimmed(*out);
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // The step is computed in 64 bits so that a value too big for the result is seen before it is
    // narrowed: 429496729 followed by the digit 6 gives 4294967296, one past UINT32_MAX, and ends
    // in 0.
    std::uint64_t next = std::uint64_t{n} * 10 + static_cast<std::uint32_t>(c - '0');
    if (next > UINT32_MAX) return 0;
    n = static_cast<std::uint32_t>(next);
  }
  return text.empty() ? 0 : n;
}

// The way a fresh plan was made for: fast-forward when it offered no choice.
std::string way_of(const GitPlan& plan) { return plan.modes.empty() ? kFastForward : plan.mode; }

}  // namespace

// An edited message wins, even an empty one. With a single commit source_hash is that commit, so
// its own message is kept; three commits from topic give "topic: 3 commits squashed".
std::string squash_message(const std::optional<std::string>& message, std::uint32_t n, const std::string& dir,
                           const std::string& source_hash, const std::string& from) {
  if (message) return *message;
  if (n == 1) return commit_message(dir, source_hash);
  return from + ": " + plural(n, "commit") + " squashed";
}

// Fails only when one of the two branches does not resolve. Every other refusal is a plan with
// blocked set and a step that says why.
std::expected<GitPlan, std::string> plan_merge(const HeadState& state, const Op& op, GitPlan plan) {
  const std::string& root = state.root;
  auto source = resolve_branch(root, op.from);
  if (!source) return std::unexpected(source.error());
  auto tip = resolve_local_branch(root, op.into);
  if (!tip) return std::unexpected(tip.error());
  // When state.branch is empty no target counts as current, and the plan is made for a branch that
  // is not checked out.
  const bool current = !state.branch.empty() && op.into == state.branch;
  const std::string place = state.branch;

  plan.title = "Merge " + op.from + " into " + op.into;
  plan.route = PlanRoute{op.from, op.into, "into"};
  // When the source is the target's tip or an ancestor of it, there is nothing to bring in. Equal
  // hashes are tested first, which saves a git call.
  if (source->hash == *tip || git_exit_code(root, {"merge-base", "--is-ancestor", source->hash, *tip}) == 0) {
    plan.blocked = true;
    add_step(plan, "ok", op.into + " already has everything from " + op.from + ". Nothing to do");
    return plan;
  }
  if (!current) {
    // Moving a branch that another worktree has checked out would leave that worktree's files and
    // index behind its own HEAD.
    if (auto other = worktree_of_branch(root, op.into)) {
      plan.blocked = true;
      add_step(plan, "stop", op.into + " is checked out in another worktree (" + *other + "). Work on it there");
      return plan;
    }
  }

  // The target's tip is an ancestor of the source, so the branch can move ahead without a new
  // commit. Equal tips were answered above, so there is at least one commit to gain.
  const bool fast_forward = git_exit_code(root, {"merge-base", "--is-ancestor", *tip, source->hash}) == 0;
  if (fast_forward) {
    plan.mode = "merge";
  } else {
    // Rebase is offered for the current branch alone, because it replays commits in the work tree,
    // while a merge or squash can be built from objects.
    plan.modes = current ? std::vector<std::string>{"merge", "squash", "rebase"}
                         : std::vector<std::string>{"merge", "squash"};
    plan.mode = "merge";
    // The asked mode counts only if it is offered, so "rebase" for another branch falls back to
    // "merge".
    for (const auto& m : plan.modes) {
      if (m == op.mode) plan.mode = m;
    }
  }

  // The queries below are independent reads, so they go side by side; the dry run and the
  // file list take longest on a big repository.
  const std::string incoming_range = *tip + ".." + source->hash;
  // A range x..y holds what y has and x lacks. If the target added c2 after c1 and the source
  // added c3 and c4, incoming is c3 and c4 and outgoing is c2.
  const std::string outgoing_range = source->hash + ".." + *tip;
  std::vector<PlanCommit> incoming, outgoing;
  std::uint32_t n_in = 0, n_out = 0;
  DryRunConflicts dry;
  // Each task writes only variables that no other task touches, which is why no lock is needed; a
  // task added here must keep to that. The results are read only after run_all returns.
  run_all({
      [&] { incoming = recent_commits(root, incoming_range); },
      [&] { outgoing = recent_commits(root, outgoing_range); },
      [&] {
        n_in = count_commits(root, incoming_range);
        n_out = count_commits(root, outgoing_range);
      },
      [&] {
        // Files are compared from the merge base, not from the target's tip, so changes the target
        // made on its own do not appear as coming in.
        auto base = git_output(root, {"merge-base", *tip, source->hash});
        if (base && !trimmed(*base).empty()) plan.files = commit_files(root, trimmed(*base), source->hash);
      },
      [&] {
        // A fast-forward cannot conflict, so dry stays empty and no step mentions a dry run.
        if (!fast_forward) dry = dry_run_conflicts(root, std::nullopt, *tip, source->hash);
      },
  });
  mark_conflicts(plan.files, dry.conflicts);
  plan.files_label = files_label(plan.files);

  if (fast_forward) plan.sub = "Fast-forward, no merge commit needed";
  else if (current) plan.sub = "Into the branch you are on";
  else plan.sub = "Without leaving " + (place.empty() ? std::string("where you are") : place);

  const std::string source_word = shell_word(op.from);
  // Used by the shown commands that have to switch to the target first. With no branch name to
  // return to, this part is left out.
  const std::string switch_back = place.empty() ? std::string() : " && git switch " + shell_word(place);
  const bool squash = !fast_forward && plan.mode == "squash";
  if (!fast_forward && plan.mode == "rebase") {
    plan.title = "Rebase " + op.into + " onto " + op.from;
    plan.route = PlanRoute{op.into, op.from, "on top of"};
    // A smaller count means at least one commit to be moved is already on a remote: with n_out = 3
    // and 2 unpushed, the rebase is refused.
    if (unpushed_count(root, *tip, source->hash) < n_out) {
      plan.blocked = true;
      add_step(plan, "stop",
               "Some of these commits are already on a remote. Rebasing would need a force push, so it is not "
               "offered here. Use Merge instead");
      return plan;
    }
    plan.commits_label = plural(n_out, "commit") + " of yours move";
    // A rebase moves the target's own commits, so it lists the outgoing ones; the other ways list
    // what comes in.
    plan.commits = std::move(outgoing);
    plan.highlight = commit_hashes(plan.commits);
    add_step(plan, "ok",
             "Your " + plural(n_out, "commit") + (n_out == 1 ? " is" : " are") + " replayed on top of " + op.from);
    add_step(plan, "warn", "They get new hashes. " + op.into + " is not pushed yet, so nothing else changes");
    plan.command = "git rebase " + source_word;
    plan.go = "Rebase " + plural(n_out, "commit");
  } else {
    plan.commits_label = plural(n_in, "commit") + " come in";
    plan.commits = std::move(incoming);
    plan.highlight = commit_hashes(plan.commits);
    if (fast_forward) {
      add_step(plan, "ok", op.into + " moves forward " + plural(n_in, "commit") + ", to where " + op.from + " is");
      add_step(plan, "ok", "No merge commit is needed");
      // For a branch that is not checked out the command fetches from the repository itself, which
      // moves the target without a switch. Git refuses such a fetch when it is not a fast-forward.
      plan.command = current ? "git merge --ff-only " + source_word
                             : "git fetch . " + source->ref + ":refs/heads/" + shell_word(op.into);
      plan.go = "Move " + op.into + " forward";
    } else if (squash) {
      plan.title = "Squash " + op.from + " into " + op.into;
      add_step(plan, "ok", "The changes of " + plural(n_in, "commit") + " land as one new commit on " + op.into);
      add_step(plan, "info", op.from + " stays as it is");
      // The message is fixed here because the run commits with plan.message and does not work out
      // a default of its own.
      plan.message = squash_message(op.message, n_in, root, source->hash, op.from);
      plan.command = (current ? std::string() : "git switch " + shell_word(op.into) + " && ") + "git merge --squash " +
                     source_word + " && git commit -m " + shell_quote(*plan.message) +
                     (current ? std::string() : switch_back);
      plan.go = "Squash " + plural(n_in, "commit");
    } else {
      add_step(plan, "ok", plural(n_in, "commit") + " from " + op.from + " come into " + op.into);
      add_step(plan, "ok", "One merge commit is added on top of " + op.into);
      plan.message = op.message ? *op.message : "Merge branch '" + op.from + "' into " + op.into;
      std::string merge = "git merge --no-ff -m " + shell_quote(*plan.message) + " " + source_word;
      plan.command = current ? merge : "git switch " + shell_word(op.into) + " && " + merge + switch_back;
      plan.go = "Merge " + plural(n_in, "commit");
    }
  }

  // A note from the dry run also suppresses the "No conflicts in a dry run" step below, so the
  // plan does not claim a result it has just put in doubt.
  if (dry.note) add_step(plan, "warn", *dry.note);
  if (!dry.conflicts.empty()) {
    plan.conflicts = dry.conflicts;
    const std::string paths = joined(dry.conflicts);
    // Conflicts block another branch, and they block a squash. On the current branch a merge or
    // rebase goes ahead and stops halfway, so its button text is replaced below.
    if (!current) {
      plan.blocked = true;
      add_step(plan, "stop", other_branch_conflict(dry.conflicts, op.into));
      return plan;
    }
    if (squash) {
      plan.blocked = true;
      add_step(plan, "stop",
               paths + " changed on both sides. Squash does not stop for conflicts here: use Merge or Rebase");
      return plan;
    }
    add_step(plan, "warn", paths + " changed on both sides. It stops there so you can resolve it");
    plan.go = "Start, then resolve " + plural(dry.conflicts.size(), "file");
    set_aside_note(plan, state.dirty.size());
  } else {
    if (!fast_forward && !dry.note) add_step(plan, "ok", "No conflicts in a dry run");
    // Only work on the current branch touches the files, so only there can uncommitted changes
    // have to be set aside.
    if (current) {
      set_aside_note(plan, state.dirty.size());
    } else {
      std::string text = "Your folder stays on " + (place.empty() ? std::string("where it is") : place);
      if (const auto n = state.dirty.size(); n > 0) {
        text += ", and your " + plural(n, "uncommitted file") + (n == 1 ? " is" : " are") + " not part of this";
      }
      add_step(plan, "info", std::move(text));
    }
  }
  add_step(plan, "info", "Nothing is pushed");
  return plan;
}

namespace {

// Sets the uncommitted changes aside, runs git and brings them back. After the set-aside each way
// out must deal with them: failures pass through start_failure or fail_after_set_aside, success
// restores them, and a stop on conflicts leaves them aside with a warning.
std::expected<RunResult, std::string> merge_here(const HeadState& state, const Op& op, const GitPlan& plan,
                                                 const ResolvedBranch& source) {
  const std::string& root = state.root;
  const std::string way = way_of(plan);
  const std::string message = plan.message.value_or("");
  auto set_aside = set_aside_changes(state, (way == "rebase" ? "rebasing onto " : "merging ") + op.from);
  if (!set_aside) return std::unexpected(set_aside.error());

  std::expected<GitOutput, std::string> step;
  if (way == kFastForward) {
    step = run_git(root, {"merge", "--ff-only", source.ref});
  } else if (way == "merge") {
    step = run_git(root, {"merge", "--no-ff", "--no-edit", "-m", message, source.ref});
  } else if (way == "squash") {
    // A squash merge changes files and index but makes no commit and records no merge in progress.
    // It therefore needs its own commit, and its failures are handled here, not by the check for a
    // stopped operation below.
    step = run_git(root, {"merge", "--squash", source.ref});
    if (!step) return std::unexpected(start_failure(*set_aside, step.error()));
    if (step->code != 0) {
      // A refused squash can leave merged files behind; they go before the changes come back.
      (void)run_git(root, {"reset", "--merge"});
      return std::unexpected(fail_after_set_aside(root, *set_aside, git_failure(*step, "Git merge --squash")));
    }
    step = run_git(root, {"commit", "-m", message});
    if (!step) return std::unexpected(start_failure(*set_aside, step.error()));
    if (step->code != 0) {
      (void)run_git(root, {"reset", "--merge"});
      return std::unexpected(fail_after_set_aside(root, *set_aside, git_failure(*step, "Git commit")));
    }
  } else {
    // The command true exits at once with success, so git takes each message as it stands and does
    // not wait for an editor.
    step = run_git_env(root, {"-c", "core.editor=true", "rebase", source.ref},
                       {{"GIT_EDITOR", "true"}, {"GIT_SEQUENCE_EDITOR", "true"}});
  }
  if (!step) return std::unexpected(start_failure(*set_aside, step.error()));
  if (step->code != 0) {
    // A non-zero code has two meanings. If an operation is now in progress, git stopped for
    // conflicts, which is an expected result; otherwise git did not go through with it, and the
    // changes come back along with the error.
    if (operation_in_progress(root)) {
      log_line("gitops: " + plan.mode + " of " + op.from + " stopped on conflicts");
      auto stopped = stopped_result(root, way == "rebase" ? "The rebase" : "The merge");
      // The changes stay aside until the stopped operation is finished or stopped; the user
      // must not think them lost meanwhile.
      if (*set_aside) stopped.warning = std::string(kUnderSetAside);
      return stopped;
    }
    return std::unexpected(fail_after_set_aside(root, *set_aside, git_failure(*step, "Git " + plan.mode)));
  }

  std::string new_head = rev_parse_verify(root, "HEAD").value_or("");
  std::optional<std::string> warning;
  // By now the merge itself is done, so trouble with bringing the changes back is a warning beside
  // the success, not a failure.
  if (*set_aside) warning = restore_set_aside(root);
  std::string text;
  if (way == kFastForward) text = op.into + " moved forward to " + op.from;
  else if (way == "rebase") text = "Rebased " + op.into + " onto " + op.from;
  else if (way == "squash") text = "Squashed " + op.from + " into " + op.into;
  else text = "Merged " + op.from + " into " + op.into;
  std::optional<std::string> hash;
  // A fast-forward makes no commit of its own, so there is no new hash to report.
  if (way != kFastForward) hash = short_hash(root, new_head);
  return done_result(std::move(text), std::move(hash), undo_token(state, "keep", new_head), std::move(warning));
}

// Touches neither the work tree nor the index, so uncommitted changes need no setting aside. The
// new commit is made first and the branch moved last, so a failure before that leaves the branch
// where it was.
std::expected<RunResult, std::string> merge_elsewhere(const HeadState& state, const Op& op, const GitPlan& plan,
                                                      const ResolvedBranch& source, const std::string& tip) {
  const std::string& root = state.root;
  const std::string way = way_of(plan);
  const std::string target_ref = "refs/heads/" + op.into;
  std::string made;
  if (way == kFastForward) {
    made = source.hash;
  } else {
    // Run again because the branches may have changed since the preview. Without conflicts the dry
    // run also yields the merged tree, which commit-tree uses directly.
    auto dry = merge_tree_dry_run(root, std::nullopt, tip, source.hash);
    if (!dry) return std::unexpected(dry.error());
    if (!dry->conflicts.empty()) return std::unexpected(other_branch_conflict(dry->conflicts, op.into));
    std::vector<std::string> args = {"commit-tree", dry->tree, "-p", tip};
    // The target's tip is the first parent in both cases, which keeps the branch's own line first.
    // The source as second parent makes it a merge; a squash leaves it out and carries only the
    // changes.
    if (way != "squash") args.insert(args.end(), {"-p", source.hash});
    args.insert(args.end(), {"-m", plan.message.value_or("")});
    auto committed = run_git_env(root, args);
    if (!committed) return std::unexpected(committed.error());
    if (committed->code != 0) return std::unexpected(git_failure(*committed, "git commit-tree"));
    made = trimmed(committed->out);
  }
  // The old tip makes git refuse when the branch moved since it was read.
  auto moved =
      run_git_env(root, {"update-ref", "-m", "Harborkit: " + way + " " + op.from + " into " + op.into, target_ref,
                         made, tip});
  if (!moved) return std::unexpected(moved.error());
  if (moved->code != 0) return std::unexpected(git_failure(*moved, "Git update-ref"));

  // Names the target and not the branch the user is on, with its tip before and after. The kind is
  // "ref" because only the branch was moved.
  Undo undo{"ref", op.into, tip, made};
  if (way == kFastForward) return done_result(op.into + " moved forward to " + op.from, std::nullopt, undo, std::nullopt);
  std::string text = way == "squash" ? "Squashed " + op.from + " into " + op.into : "Merged " + op.from + " into " + op.into;
  return done_result(std::move(text), short_hash(root, made), undo, std::nullopt);
}

}  // namespace

// Resolves both names again, so the run uses the hashes of this moment, while the way and the
// message come from the plan. The current branch is told apart by the same test as in plan_merge,
// so an empty state.branch leads to merge_elsewhere.
std::expected<RunResult, std::string> run_merge(const HeadState& state, const Op& op, const GitPlan& plan) {
  auto source = resolve_branch(state.root, op.from);
  if (!source) return std::unexpected(source.error());
  auto tip = resolve_local_branch(state.root, op.into);
  if (!tip) return std::unexpected(tip.error());
  if (!state.branch.empty() && op.into == state.branch) return merge_here(state, op, plan, *source);
  return merge_elsewhere(state, op, plan, *source, *tip);
}

}  // namespace hk::gitops
