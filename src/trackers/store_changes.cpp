/*
 * Edits and looks up the links, ticket histories and account errors held in the shared tracker
 * state. Links are keyed by owner, histories by "account|key", so several owners linked to one
 * ticket share its history, and dropping a link leaves that history in place. Functions that save
 * let their lock handle go out of scope first, and the ones that can tell that nothing changed
 * skip the save. Lookups return copies, which stay valid once the lock is released.
 */
#include "trackers/store_changes.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/time.h"

namespace hk::trackers {

void push_link_event(TrackersState& state, const std::string& account, const std::string& key,
                     const std::string& kind, const std::string& text) {
  // The first event of a ticket creates its list here.
  auto& history = state.links.events[fmt::format("{}|{}", account, key)];
  history.insert(history.begin(), Event{kind, text, now_ms()});
  // The newest event is at the front, so shrinking cuts the oldest: a 31st event pushes out the
  // one at the end.
  if (history.size() > kMaxLinkEvents) history.resize(kMaxLinkEvents);
}

void record_link_event(const std::string& account_id, const std::string& key, const std::string& kind,
                       const std::string& text) {
  auto state = lock_trackers();
  push_link_event(*state, account_id, key, kind, text);
}

void set_link_status(const std::string& account_id, const std::string& key, const std::string& status,
                     const std::string& category) {
  auto state = lock_trackers();
  // Walks the whole map without stopping at a match, because more than one owner can be linked to
  // the same ticket.
  for (auto& [owner, link] : state->links.links) {
    if (link.account == account_id && link.key == key) {
      link.status = status;
      link.cat = category;
    }
  }
}

void refresh_links(const std::vector<Ticket>& tickets) {
  bool changed = false;
  {
    // The inner block ends the hold on the lock before save_trackers runs below.
    auto state = lock_trackers();
    for (auto& entry : state->links.links) {
      // A named reference: clang before 16 cannot capture a structured binding in the lambda.
      auto& link = entry.second;
      auto it = std::find_if(tickets.begin(), tickets.end(),
                             [&](const Ticket& t) { return t.account == link.account && t.key == link.key; });
      // A link whose ticket is not in the list keeps its last known values; absence is not taken
      // as removal.
      if (it == tickets.end()) continue;
      // Skipping equal values keeps changed false, so a refresh that brings nothing new causes no
      // save.
      if (link.status == it->status && link.cat == it->category && link.title == it->title) continue;
      link.status = it->status;
      link.cat = it->category;
      link.title = it->title;
      changed = true;
    }
  }
  if (changed) save_trackers();
}

void record_comment_posted(const std::optional<std::string>& owner, const std::string& account_id,
                           const std::string& key, const std::string& text) {
  auto state = lock_trackers();
  if (owner) {
    // Without an owner, or with one that has no link, only the flag is skipped; the ticket's
    // history still gets the event.
    if (auto it = state->links.links.find(*owner); it != state->links.links.end()) it->second.posted = true;
  }
  push_link_event(*state, account_id, key, "info", text);
}

std::expected<void, std::string> put_link(const std::string& owner, Link link, const std::string& event) {
  auto state = lock_trackers();
  auto& unlinked = state->links.unlinked;
  // Only automatic links are refused, and before anything is edited, so a refusal leaves the state
  // as it was.
  if (link.auto_linked && std::find(unlinked.begin(), unlinked.end(), owner) != unlinked.end()) {
    return std::unexpected("This card was unlinked by hand");
  }
  // Copied before link is moved into the map, since the event below still needs both.
  std::string account = link.account, key = link.key;
  state->links.links[owner] = std::move(link);
  std::erase(unlinked, owner);
  push_link_event(*state, account, key, "info", event);
  return {};
}

void link_picked_ticket(const std::string& owner, Link link) {
  std::string key = link.key;
  // put_link refuses only automatic links, so with this cleared it can't fail and its result can
  // be ignored.
  link.auto_linked = false;
  (void)put_link(owner, std::move(link), "Picked as a card in Harborkit");
  log_line(fmt::format("trackers: {} linked to {}", owner, key));
  (void)save_trackers();
}

void drop_link(const std::string& owner) {
  {
    auto state = lock_trackers();
    if (state->links.links.erase(owner) == 0) return;
  }
  (void)save_trackers();
}

std::optional<std::string> find_link_owner(const std::string& task_id, const std::string& agent,
                                           const std::optional<std::string>& session) {
  auto state = lock_trackers();
  // The task's own id wins over the session's key when both are linked.
  if (state->links.links.contains(task_id)) return task_id;
  if (!session) return std::nullopt;
  // Agent "Claude" with session "AB12" gives "session:claude:ab12"; an owner key stored with
  // capitals would not be found.
  std::string key = to_lower(fmt::format("session:{}:{}", agent, *session));
  if (state->links.links.contains(key)) return key;
  return std::nullopt;
}

std::optional<std::pair<Link, Rules>> find_link(const std::string& owner) {
  auto state = lock_trackers();
  auto it = state->links.links.find(owner);
  if (it == state->links.links.end()) return std::nullopt;
  // Both copies are made under one hold of the lock, so the link and the rules belong to the same
  // moment.
  return std::pair{it->second, state->file.rules};
}

std::expected<Account, std::string> find_account(const std::string& account_id) {
  auto state = lock_trackers();
  for (const auto& account : state->file.accounts) {
    if (account.id == account_id) return account;
  }
  return std::unexpected("This tracker is not connected. Connect it in Settings \u203a Trackers");
}

void mark_token_expired(const std::string& account_id, const TrackerError& error) {
  if (error.kind != TrackerError::Kind::Unauthorized) return;
  {
    auto state = lock_trackers();
    auto it = state->account_errors.find(account_id);
    // Repeated refusals with the same token stop here, so a failing account is not saved again on
    // each request.
    if (it != state->account_errors.end() && it->second == kTokenExpiredText) return;
    state->account_errors[account_id] = kTokenExpiredText;
  }
  (void)save_trackers();
}

void clear_account_error(const std::string& account_id) {
  {
    auto state = lock_trackers();
    if (state->account_errors.erase(account_id) == 0) return;
  }
  (void)save_trackers();
}

}  // namespace hk::trackers
