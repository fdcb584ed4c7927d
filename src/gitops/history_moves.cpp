/*
 * Previews and runs two rewrites of the current branch: folding two neighbouring commits into one,
 * and moving a commit above or below another. A plan function resolves both commits, gets the
 * stretch of history from check_rewrite and fills in a GitPlan, marked blocked with a reason when
 * the change is not offered. The matching run function resolves and checks again from the state it
 * is given, builds the new commits and hands the new tip to rewrite_branch as its last step. The
 * chain runs from the lowest commit to the highest, and chain->base is the commit the lowest one
 * is rebuilt on.
 */
#include "gitops/history_moves.h"

#include <algorithm>

#include "core/text.h"
#include "gitops/plan_parts.h"
#include "gitops/rewrite.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

struct Pair {
  std::string a, b;
};

// Here a comes from op.hash and b from op.to. A move takes a as the commit that moves and b as its
// target; a squash accepts them in either order.
std::expected<Pair, std::string> resolve_pair(const HeadState& state, const Op& op) {
  auto a = resolve_commit(state.root, op.hash);
  if (!a) return std::unexpected(a.error());
  auto b = resolve_commit(state.root, op.to);
  if (!b) return std::unexpected(b.error());
  return Pair{*a, *b};
}

// The hash must belong to the chain, because the search result is dereferenced as it is. The
// reference points into chain.details, so it must not outlive the chain.
const StretchCommit& detail_of(const RewriteChain& chain, const std::string& hash) {
  return *std::ranges::find(chain.details, hash, &StretchCommit::hash);
}

}  // namespace

// A refusal by check_rewrite arrives as a finished plan on its error side and is returned as a
// successful answer, so the user sees a preview with the reason. Only a commit that does not
// resolve fails with a text.
std::expected<GitPlan, std::string> plan_squash(const HeadState& state, const Op& op, GitPlan plan) {
  const std::string& root = state.root;
  auto pair = resolve_pair(state, op);
  if (!pair) return std::unexpected(pair.error());
  plan.title = "Squash two commits into one";
  plan.sub = short_hash(root, pair->a) + " + " + short_hash(root, pair->b);
  plan.highlight = {pair->a, pair->b};
  auto chain = check_rewrite(state, plan, pair->a, pair->b);
  if (!chain) return std::move(chain.error());
  const StretchCommit& lower = chain->details[0];
  const StretchCommit& upper = chain->details[1];
  // The user may pick the pair in either order, so both are accepted. In a chain c1, c2, c3 the
  // pair c1 and c3 fails, because the entry right above c1 is c2.
  const bool neighbours = (lower.hash == pair->a && upper.hash == pair->b) || (lower.hash == pair->b && upper.hash == pair->a);
  if (!neighbours) {
    plan.blocked = true;
    add_step(plan, "info", "Only two commits that sit next to each other can be squashed. Move one next to the other first");
    return plan;
  }
  add_step(plan, "ok", upper.short_hash + " is folded into " + lower.short_hash + ": one commit with both changes");
  // The two lowest entries become one, so a chain of five leaves k = 3 commits to rebuild above
  // them. With exactly two entries nothing lies above the pair and the step is left out.
  if (chain->commits.size() > 2) {
    const std::size_t k = chain->commits.size() - 2;
    add_step(plan, "info", "The " + plural(k, "commit") + " above " + (k == 1 ? "it gets a" : "them get") + " new " +
                               (k == 1 ? "hash" : "hashes") + ". The changes stay the same");
  }
  add_step(plan, "ok", "Your files and uncommitted changes are not touched");
  add_step(plan, "ok", "They are not pushed yet, so nothing else changes");
  // Comparing the base with the upper commit covers the changes of both commits, not just those of
  // the upper one.
  plan.files = commit_files(root, chain->base, upper.hash);
  plan.files_label = files_label(plan.files);
  plan.message = op.message ? *op.message : lower.message + "\n\n" + upper.message;
  plan.command = "git rebase -i " + short_hash(root, chain->base) + "   # mark " + upper.short_hash + " as squash";
  plan.go = "Squash";
  return plan;
}

// Checks the stretch again with an empty plan, since only the chain is needed here, and turns a
// refusal into one fixed sentence. The message comes from the plan, which already holds the user's
// edit or the joined default.
std::expected<RunResult, std::string> run_squash(const HeadState& state, const Op& op, const GitPlan& plan) {
  auto pair = resolve_pair(state, op);
  if (!pair) return std::unexpected(pair.error());
  auto chain = check_rewrite(state, GitPlan{}, pair->a, pair->b);
  if (!chain) return std::unexpected("This can't be done");
  if (!plan.message || trim(*plan.message).empty()) return std::unexpected("Write a message first");
  const StretchCommit& lower = chain->details[0];
  const StretchCommit& upper = chain->details[1];
  // One commit with the tree of the upper (so both changes) where the lower was; the commits
  // above keep their own trees, since folding changes no tree above the pair.
  std::vector<Rebuilt> commits = {Rebuilt{&lower, upper.tree, plan.message}};
  // Starts at 2 because entries 0 and 1 are already in the first Rebuilt. A chain c1 to c4 gives
  // three: c1 with the tree of c2, then c3, then c4, the last two without a replacement message.
  for (std::size_t i = 2; i < chain->details.size(); ++i) {
    commits.push_back(Rebuilt{&chain->details[i], chain->details[i].tree, std::nullopt});
  }
  // The commits are written before the branch is asked to move, so a failure here returns without
  // reaching rewrite_branch.
  auto tip = write_commits(state.root, chain->base, commits);
  if (!tip) return std::unexpected(tip.error());
  return rewrite_branch(state, *tip, "Squashed " + upper.short_hash + " into " + lower.short_hash);
}

// Title, new order and command are filled in before the replay, so a plan that is blocked by
// conflicts still shows what was asked for.
std::expected<GitPlan, std::string> plan_move(const HeadState& state, const Op& op, GitPlan plan) {
  const std::string& root = state.root;
  auto pair = resolve_pair(state, op);
  if (!pair) return std::unexpected(pair.error());
  // Any mode other than "below" counts as above. run_move reads it the same way, so preview and
  // run agree when the mode is missing.
  const bool above = op.mode != "below";
  const std::string where = above ? "above" : "below";
  const std::string short_a = short_hash(root, pair->a);
  plan.title = "Move a commit";
  plan.sub = short_a + " \u00b7 " + commit_subject(root, pair->a);
  plan.highlight = {pair->a};
  auto chain = check_rewrite(state, plan, pair->a, pair->b);
  if (!chain) return std::move(chain.error());
  auto order = reorder_commits(chain->commits, pair->a, pair->b, above);
  // For a chain c1, c2, moving c2 above c1 gives the same order back, and there is nothing to
  // replay.
  if (order == chain->commits) {
    plan.blocked = true;
    add_step(plan, "ok", "It is already there. Nothing to do");
    return plan;
  }
  const std::string& short_b = detail_of(*chain, pair->b).short_hash;
  plan.route = PlanRoute{short_a, short_b, where};
  add_step(plan, "ok", short_a + " moves right " + where + " " + short_b);
  add_step(plan, "info", std::to_string(chain->commits.size()) + " commits get new hashes. The changes stay the same");
  // The order is stored lowest first but listed newest first, so c1, c3, c2 is shown as c2, c3,
  // c1.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const StretchCommit& c = detail_of(*chain, *it);
    plan.commits.push_back(PlanCommit{c.hash, c.short_hash, c.author_name, c.subject});
  }
  plan.commits_label = "The new order";
  plan.command = "git rebase -i " + short_hash(root, chain->base) + "   # move the line of " + short_a;
  plan.go = "Move commit";
  auto replay = replay_commits(root, *chain, order, ReplayWrite::no);
  if (!replay) return std::unexpected(replay.error());
  if (!replay->conflicts.empty()) {
    plan.conflicts = replay->conflicts;
    plan.blocked = true;
    add_step(plan, "stop", "These commits change the same lines in " + join_paths(replay->conflicts) +
                               ", so their order can't be changed here");
    return plan;
  }
  // A replay can pass without conflicts and still end in other content than HEAD has. The branch
  // would then no longer match the files on disk, which a move leaves alone.
  if (!replay->keeps_tree) {
    plan.blocked = true;
    add_step(plan, "stop", "The result would not match your files, so this order is not offered");
    return plan;
  }
  add_step(plan, "ok", "No conflicts in a dry run");
  add_step(plan, "ok", "Your files and uncommitted changes are not touched");
  add_step(plan, "ok", "They are not pushed yet, so nothing else changes");
  return plan;
}

// Repeats the steps of plan_move on the given state, this time with ReplayWrite::yes because the
// tip is needed. Conflicts end the run before rewrite_branch is called.
std::expected<RunResult, std::string> run_move(const HeadState& state, const Op& op) {
  auto pair = resolve_pair(state, op);
  if (!pair) return std::unexpected(pair.error());
  const bool above = op.mode != "below";
  auto chain = check_rewrite(state, GitPlan{}, pair->a, pair->b);
  if (!chain) return std::unexpected("This can't be done");
  auto order = reorder_commits(chain->commits, pair->a, pair->b, above);
  auto replay = replay_commits(state.root, *chain, order, ReplayWrite::yes);
  if (!replay) return std::unexpected(replay.error());
  if (!replay->conflicts.empty()) return std::unexpected(join_paths(replay->conflicts) + " changed in both, so the order stays");
  return rewrite_branch(state, replay->tip,
                        "Moved " + detail_of(*chain, pair->a).short_hash + " " + (above ? "above" : "below") + " " +
                            detail_of(*chain, pair->b).short_hash);
}

}  // namespace hk::gitops
