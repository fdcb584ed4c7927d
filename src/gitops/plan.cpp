#include "gitops/plan.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/log.h"
#include "gitops/history_moves.h"
#include "gitops/last_commit.h"
#include "gitops/merge.h"
#include "gitops/pick.h"
#include "gitops/revert.h"
#include "gitops/set_aside.h"
#include "gitops/repo_lock.h"
#include "programs/git_runner.h"

namespace hk::gitops {
namespace {

using Planner = std::expected<GitPlan, std::string> (*)(const HeadState&, const Op&, GitPlan);
using Runner = std::expected<RunResult, std::string> (*)(const HeadState&, const Op&, const GitPlan&);

// The catalogue of operations this window previews and runs, by Op.kind (exact text).
struct Operation {
  std::string_view kind;
  Planner plan;
  Runner run;
};
// Each operation's preview and runner, called the same way; the runners that need less of
// the call than others take only what they need.
constexpr std::array kOperations = {
    Operation{"merge", plan_merge, run_merge},
    Operation{"pick", plan_pick, run_pick},
    Operation{"squash", plan_squash, run_squash},
    Operation{"move", plan_move,
              [](const HeadState& s, const Op& op, const GitPlan&) { return run_move(s, op); }},
    Operation{"undo",
              [](const HeadState& s, const Op&, GitPlan p) -> std::expected<GitPlan, std::string> {
                return plan_undo_commit(s, std::move(p));
              },
              [](const HeadState& s, const Op&, const GitPlan&) { return run_undo_commit(s); }},
    Operation{"amend",
              [](const HeadState& s, const Op& op, GitPlan p) -> std::expected<GitPlan, std::string> {
                return plan_amend(s, op, std::move(p));
              },
              run_amend},
    Operation{"revert", plan_revert,
              [](const HeadState& s, const Op& op, const GitPlan& p) { return run_revert(s, op.hash, p); }},
    Operation{"stash",
              [](const HeadState& s, const Op&, GitPlan p) -> std::expected<GitPlan, std::string> {
                return plan_stash(s, std::move(p));
              },
              [](const HeadState& s, const Op&, const GitPlan&) { return run_stash(s); }},
    Operation{"unstash",
              [](const HeadState& s, const Op& op, GitPlan p) { return plan_unstash(s, op.stash, std::move(p)); },
              [](const HeadState& s, const Op& op, const GitPlan&) { return run_unstash(s.root, op.stash); }},
    Operation{"switch", plan_switch,
              [](const HeadState& s, const Op& op, const GitPlan&) { return run_switch(s, op); }},
};

const Operation* find_operation(std::string_view kind) {
  auto it = std::ranges::find(kOperations, kind, &Operation::kind);
  return it == kOperations.end() ? nullptr : &*it;
}

std::string not_offered(const std::string& kind) { return kind + " is not something this window does"; }

// The preview of an Op for a state already read; the two previews that come before any
// operation's own are made here, whatever the kind.
std::expected<GitPlan, std::string> plan_for(const HeadState& state, const Op& op) {
  GitPlan plan;
  plan.kind = op.kind;
  plan.head = state.head;
  if (auto waiting = operation_in_progress(state.root)) {
    plan.title = waiting->title;
    plan.blocked = true;
    plan.steps.push_back({"stop", "Finish or stop the one that is waiting first"});
    return plan;
  }
  if (state.head.empty() && op.kind != "stash") {
    plan.title = "No commits yet";
    plan.blocked = true;
    plan.steps.push_back({"info", "Make the first commit in Terminal, then come back"});
    return plan;
  }
  const Operation* operation = find_operation(op.kind);
  if (!operation) return std::unexpected(not_offered(op.kind));
  return operation->plan(state, op, std::move(plan));
}

}  // namespace

std::expected<GitPlan, std::string> plan_git_op(const std::string& cwd, const Op& op) {
  auto state = head_state(cwd);
  if (!state) return std::unexpected(state.error());
  return plan_for(*state, op);
}

std::expected<RunResult, std::string> git_run(const std::string& cwd, const Op& op) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  // Held from the first check to the last step, so no other step of this application moves
  // the repository between the fresh preview and the run it describes.
  auto lock = lock_repository(*root);
  HeadState state = head_state_at_root(*root);
  if (auto waiting = operation_in_progress(state.root)) {
    return std::unexpected(waiting->title + ". Finish or stop it first");
  }
  if (!op.expect.empty() && op.expect != state.head) {
    return std::unexpected("Something changed since the preview. Look at it again");
  }
  // The run never trusts the preview the view showed: mode, message and files come from a
  // preview of the repository as it is now.
  auto plan = plan_for(state, op);
  if (!plan) return std::unexpected(plan.error());
  if (plan->blocked) {
    if (plan->steps.empty()) return std::unexpected("This can't be done");
    return std::unexpected(plan->steps.back().text);
  }
  log_line("gitops: " + op.kind + " in " + state.root + " on " + (state.branch.empty() ? "HEAD" : state.branch));
  const Operation* operation = find_operation(op.kind);
  if (!operation) return std::unexpected(not_offered(op.kind));
  return operation->run(state, op, *plan);
}

}  // namespace hk::gitops
