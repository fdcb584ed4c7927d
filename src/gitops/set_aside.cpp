/*
 * Plans and runs three steps: stashing the uncommitted changes, popping one stash entry, and
 * switching to another local branch. Each plan function only reads the repository and fills a
 * preview, whose command text is for showing; the matching run function builds its own git
 * arguments and looks up the entry or branch again, since either may have changed after the
 * preview. Stash entries are known by commit hash and turned into a stash@{n} number through
 * find_stash just before they are used.
 */
#include "gitops/set_aside.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"
#include "gitops/plan_parts.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

// Lists the paths an entry holds, untracked ones included. A git that does not know
// --include-untracked fails the first call, and the second then lists the tracked files alone.
// With -z the names come unquoted and end in NUL, so spaces and line breaks survive; the piece
// after the last NUL is empty and is dropped.
std::vector<std::string> stash_paths(const std::string& root, const std::string& hash) {
  auto out = git_output(root, {"stash", "show", "--include-untracked", "--name-only", "-z", hash});
  if (!out) out = git_output(root, {"stash", "show", "--name-only", "-z", hash});
  std::vector<std::string> paths;
  if (!out) return paths;
  for (auto piece : split(*out, '\0')) {
    if (!piece.empty()) paths.emplace_back(piece);
  }
  return paths;
}

}  // namespace

std::optional<StashEntry> find_stash(const std::string& dir, const std::string& wanted) {
  if (wanted.empty()) return std::nullopt;
  // Each line is the full hash, a unit separator and the selector, newest entry first, so the
  // first match is the newest one.
  auto out = git_output(dir, {"stash", "list", "--format=%H%x1f%gd"});
  if (!out) return std::nullopt;
  for (auto line : text_lines(*out)) {
    auto cut = line.find('\x1f');
    if (cut == std::string_view::npos) return std::nullopt;
    std::string_view hash = line.substr(0, cut), selector = line.substr(cut + 1);
    if (!hash.starts_with(wanted)) continue;
    while (selector.starts_with("stash@{")) selector.remove_prefix(7);
    while (selector.ends_with('}')) selector.remove_suffix(1);
    std::uint32_t index = 0;
    auto [end, ec] = std::from_chars(selector.data(), selector.data() + selector.size(), index);
    // The whole text between the braces must be a number: "stash@{2}" gives 2, while "stash@{2
    // hours ago}" stops after the 2 and gives none instead of a wrong entry.
    if (selector.empty() || ec != std::errc() || end != selector.data() + selector.size()) return std::nullopt;
    return StashEntry{index, std::string(hash)};
  }
  return std::nullopt;
}

GitPlan plan_stash(const HeadState& state, GitPlan plan) {
  plan.title = "Set aside the uncommitted changes";
  if (state.dirty.empty()) {
    plan.blocked = true;
    add_step(plan, "info", "Nothing to set aside. The folder is clean");
    return plan;
  }
  const std::size_t n = state.dirty.size();
  add_step(plan, "ok", plural(n, "uncommitted file") + (n == 1 ? " is" : " are") + " set aside");
  add_step(plan, "info", "Your folder goes back to the last commit on " + place_of(state));
  add_step(plan, "info", "Bring them back with S, or drag them from the left list onto your branch");
  plan.files_label = plural(n, "file");
  plan.files = uncommitted_files(state.root);
  plan.command = "git stash push -u -m " + shell_quote("Harborkit: " + place_of(state));
  plan.go = "Set aside " + plural(n, "file");
  return plan;
}

std::expected<RunResult, std::string> run_stash(const HeadState& state) {
  // No path is given, and git's own clean-up of the untracked files it saved goes through a
  // pathspec that literal pathspecs would break.
  GitRunOptions options{{}, Pathspecs::patterns, "gitops", std::nullopt};
  auto pushed = run_git_with(state.root, {"stash", "push", "-u", "-m", "Harborkit: " + place_of(state)}, options);
  if (!pushed) return std::unexpected(pushed.error());
  if (pushed->code != 0) return std::unexpected(git_failure(*pushed, "Git stash"));
  // The token keeps the hash because the numbers shift: stash@{0} becomes stash@{1} as soon as
  // another entry is pushed.
  const std::string after = rev_parse_verify(state.root, "refs/stash").value_or("");
  return done_result("Set aside " + plural(state.dirty.size(), "file"), std::nullopt,
                     Undo{"stash", state.branch, "", after}, std::nullopt);
}

std::expected<GitPlan, std::string> plan_unstash(const HeadState& state, const std::string& stash, GitPlan plan) {
  plan.title = "Bring back what you set aside";
  // Empty text passes this check, but find_stash matches nothing for it, so it ends in the blocked
  // plan below and not in an error.
  if (!stash.empty() && !looks_like_hash(stash)) return std::unexpected("That is not a stash");
  auto entry = find_stash(state.root, stash);
  if (!entry) {
    plan.blocked = true;
    add_step(plan, "info", "Nothing is set aside");
    return plan;
  }
  plan.files = stash_file_entry(state, stash_paths(state.root, entry->hash));
  const std::size_t n = plan.files.size();
  plan.sub = plural(n, "file");
  add_step(plan, "ok", plural(n, "file") + " come back as uncommitted changes on " + place_of(state));
  std::vector<std::string> clashing;
  for (const auto& f : plan.files) {
    if (f.conflict) clashing.push_back(f.path);
  }
  if (!clashing.empty()) {
    add_step(plan, "warn", join_paths(clashing) +
                               " also changed here. If they clash, git keeps the set-aside copy so nothing is lost");
  }
  plan.files_label = plural(n, "file");
  // This number holds only for the moment of the preview.
  plan.command = "git stash pop stash@{" + std::to_string(entry->index) + "}";
  plan.go = "Bring back " + plural(n, "file");
  return plan;
}

std::expected<RunResult, std::string> run_unstash(const std::string& dir, const std::string& stash) {
  // git stash pop takes a stash@{n} selector and not a bare hash, so the current number is worked
  // out right before the pop.
  auto entry = find_stash(dir, stash);
  if (!entry) return std::unexpected("Nothing is set aside");
  auto popped = run_git_env(dir, {"stash", "pop", "stash@{" + std::to_string(entry->index) + "}"});
  if (!popped) return std::unexpected(popped.error());
  if (popped->code == 0) return done_result("Brought back what you set aside", std::nullopt, std::nullopt, std::nullopt);
  // A failed pop has two meanings. With conflicted paths, git has applied the entry and kept it in
  // the list, so the step counts as stopped; without them, git refused, and its own words are
  // returned as the error.
  auto conflicts = conflicted_files(dir);
  if (conflicts.empty()) return std::unexpected(git_failure(*popped, "Git stash pop"));
  RunResult result;
  result.state = "stopped";
  result.text = "Some files clashed. They are marked with conflicts; the set-aside copy is kept";
  result.conflicts = std::move(conflicts);
  return result;
}

std::expected<GitPlan, std::string> plan_switch(const HeadState& state, const Op& op, GitPlan plan) {
  plan.title = "Switch to " + op.to;
  auto branch = resolve_branch(state.root, op.to);
  if (!branch) return std::unexpected(branch.error());
  auto refuse = [&](const char* kind, std::string text) {
    plan.blocked = true;
    add_step(plan, kind, std::move(text));
    return plan;
  };
  if (op.to == state.branch) return refuse("ok", "You are already on " + op.to);
  if (branch->remote) {
    return refuse("info", "This one lives on a remote. Drag it onto a local branch to bring its commits in");
  }
  // Git does not check out one branch in two worktrees, so the switch would be refused; saying so
  // here also tells the user where the branch is.
  if (auto other = worktree_of_branch(state.root, op.to)) {
    return refuse("stop", "It is checked out in another worktree (" + *other + "). Work on it there");
  }
  plan.route = PlanRoute{place_of(state), op.to, "to"};
  add_step(plan, "ok", "Your folder shows " + op.to + " at " + short_hash(state.root, branch->hash));
  if (const std::size_t n = state.dirty.size(); n > 0) {
    add_step(plan, "info", "Your " + plural(n, "uncommitted file") + (n == 1 ? " comes" : " come") +
                               " along. If one of them clashes, git refuses and nothing changes");
  }
  // On a detached HEAD there is no branch name to put in this sentence.
  if (!state.branch.empty()) add_step(plan, "info", state.branch + " stays as it is");
  plan.command = "git switch " + shell_word(op.to);
  plan.go = "Switch branch";
  return plan;
}

std::expected<RunResult, std::string> run_switch(const HeadState& state, const Op& op) {
  // Insisting on an existing local branch matters because git switch, given a name found only on a
  // remote, may create a local branch to track it.
  auto target = resolve_local_branch(state.root, op.to);
  if (!target) return std::unexpected(target.error());
  // "--" after the name keeps git from taking a branch named like a file for a path.
  auto switched = run_git_env(state.root, {"switch", op.to, "--"});
  if (!switched) return std::unexpected(switched.error());
  if (switched->code != 0) return std::unexpected(git_failure(*switched, "Git switch"));
  std::optional<Undo> undo;
  // Here the last field holds the name of the branch switched to, not a hash. Leaving a detached
  // HEAD gives no token, as there is no branch to return to.
  if (!state.branch.empty()) undo = Undo{"switch", state.branch, state.head, op.to};
  return done_result("Now on " + op.to, std::nullopt, std::move(undo), std::nullopt);
}

}  // namespace hk::gitops
