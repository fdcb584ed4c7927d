// store_changes.h: the trackers store's door: each change and lookup the rest of the app makes.
//
// Commands, the sync and the task hooks never take the store's lock to edit it themselves;
// they call these, so each change keeps the store's rules in one place (a ticket's history
// holds its newest 30 events, a link picked by hand forgets an earlier unlinking, a refused
// token is recorded once). Every function takes and releases the lock itself (push_link_event
// alone works under the caller's hold); those that say so save (save_trackers), the others
// leave the save to their caller, which makes several changes and saves once.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trackers/ticket_record.h"
#include "trackers/tracker_requests.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

/// Events kept in one ticket's history, newest first.
inline constexpr std::size_t kMaxLinkEvents = 30;

/// Puts an event (kind, text, now) at the front of the history of the account's ticket,
/// keeping the newest 30; the caller holds the trackers' lock. Never fails.
void push_link_event(TrackersState& state, const std::string& account, const std::string& key,
                     const std::string& kind, const std::string& text);
/// push_link_event under the store's lock; does not save.
void record_link_event(const std::string& account_id, const std::string& key, const std::string& kind,
                       const std::string& text);
/// Gives every link to the account's ticket this status and category; does not save.
void set_link_status(const std::string& account_id, const std::string& key, const std::string& status,
                     const std::string& category);
/// Gives every stored link of these tickets their title, status and category; saves on a change.
void refresh_links(const std::vector<Ticket>& tickets);
/// Marks the owner's link as having had a comment posted from the app (when it has one) and
/// records the event in the ticket's history; does not save.
void record_comment_posted(const std::optional<std::string>& owner, const std::string& account_id,
                           const std::string& key, const std::string& text);
/// Links the ticket to the owner key, forgets an earlier unlinking of the owner and records
/// the event; fails with "This card was unlinked by hand" for an automatic link to an owner
/// the user unlinked. Does not save.
[[nodiscard]] std::expected<void, std::string> put_link(const std::string& owner, Link link, const std::string& event);
/// Links a ticket picked for a new task to it ("Picked as a card in Harborkit") and saves.
void link_picked_ticket(const std::string& owner, Link link);
/// Removes the owner's link; saves only when there was one.
void drop_link(const std::string& owner);

/// The owner key of the task's link: the task id when it is linked, else the session's key
/// ("session:{agent}:{id}", lower case) when that is linked; none otherwise.
[[nodiscard]] std::optional<std::string> find_link_owner(const std::string& task_id, const std::string& agent,
                                                         const std::optional<std::string>& session);
/// A copy of the link kept under the owner key with the current rules; none without a link.
[[nodiscard]] std::optional<std::pair<Link, Rules>> find_link(const std::string& owner);
/// The connected account with this id, or "This tracker is not connected. Connect it in
/// Settings › Trackers".
[[nodiscard]] std::expected<Account, std::string> find_account(const std::string& account_id);

/// On Unauthorized: records kTokenExpiredText as the account's error and saves (once).
void mark_token_expired(const std::string& account_id, const TrackerError& error);
/// Removes the account's recorded error; saves only when there was one.
void clear_account_error(const std::string& account_id);

}  // namespace hk::trackers
