#include "trackers/ticket_hooks.h"

#include <fmt/format.h>

#include <functional>

#include "core/log.h"
#include "core/runtime.h"
#include "trackers/store_changes.h"
#include "trackers/ticket_sync.h"

namespace hk::trackers {
namespace {

// Runs a tracker call that follows a card's event on the network lane, in the window of the
// card's account, so a slow tracker never holds a thread that local views need.
void spawn_link_call(const std::string& owner, std::function<void()> fn) {
  auto link = find_link(owner);
  std::string account = link ? link->first.account : owner;
  if (auto started = spawn_network_call(account, std::move(fn)); !started) {
    log_line(fmt::format("trackers: no thread for the tracker call of {}: {}", owner, started.error()));
  }
}

}  // namespace

void spawn_post_plan_comment(const std::string& owner, const std::string& plan) {
  // The approval never waits for the comment; the outcome arrives as a notice.
  spawn_link_call(owner, [owner, plan] { post_plan_comment(owner, plan); });
}

void spawn_move_on_run_start(const std::string& owner) {
  // The run never waits for the move; the outcome arrives as a notice.
  spawn_link_call(owner, [owner] { move_on_run_start(owner); });
}

void move_ticket_on_run_start(const std::string& task_id, const std::string& agent,
                              const std::optional<std::string>& session) {
  auto owner = find_link_owner(task_id, agent, session);
  if (!owner) return;
  auto link = find_link(*owner);
  if (!link || !link->second.start) return;
  if (!find_account(link->first.account)) return;
  spawn_move_on_run_start(*owner);
}

void post_plan_on_approval(const std::string& task_id, const std::string& agent,
                           const std::optional<std::string>& session, const std::string& plan) {
  auto owner = find_link_owner(task_id, agent, session);
  if (!owner) return;
  auto link = find_link(*owner);
  if (!link || plan.empty()) return;
  if (!link->second.plan || link->first.posted || !find_account(link->first.account)) return;
  spawn_post_plan_comment(*owner, plan);
}

}  // namespace hk::trackers
