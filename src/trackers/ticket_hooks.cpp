#include "trackers/ticket_hooks.h"

#include <fmt/format.h>

#include <functional>

#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/time.h"
#include "trackers/ticket_sync.h"
#include "trackers/trackers_store.h"

namespace hk {

std::optional<std::string> find_link_owner(const std::string& task_id, const std::string& agent,
                                           const std::optional<std::string>& session) {
  auto state = lock_trackers();
  if (state->links.links.contains(task_id)) return task_id;
  if (!session) return std::nullopt;
  std::string key = to_lower(fmt::format("session:{}:{}", agent, *session));
  if (state->links.links.contains(key)) return key;
  return std::nullopt;
}

std::optional<std::pair<Link, Rules>> find_link(const std::string& owner) {
  auto state = lock_trackers();
  auto it = state->links.links.find(owner);
  if (it == state->links.links.end()) return std::nullopt;
  return std::pair{it->second, state->file.rules};
}

std::expected<Account, std::string> find_account(const std::string& account_id) {
  auto state = lock_trackers();
  for (const auto& account : state->file.accounts) {
    if (account.id == account_id) return account;
  }
  return std::unexpected("This tracker is not connected. Connect it in Settings \u203a Trackers");
}

void push_link_event(TrackersState& state, const std::string& account, const std::string& key,
                     const std::string& kind, const std::string& text) {
  auto& history = state.links.events[fmt::format("{}|{}", account, key)];
  history.insert(history.begin(), Event{kind, text, now_ms()});
  if (history.size() > kMaxLinkEvents) history.resize(kMaxLinkEvents);
}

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

}  // namespace hk
