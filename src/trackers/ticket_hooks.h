// ticket_hooks.h: what the trackers do when a task's run starts.
//
// A task's ticket link is kept under the task's id, or under the key of the agent session it
// runs in. When a run starts and its link's account is still connected with the rule "start"
// on, the linked ticket is moved to its in-progress status by a job on the async runtime;
// the run never waits for it. Each lookup takes and releases the trackers' lock itself.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "trackers/tracker_records.h"
#include "trackers/trackers_store.h"

namespace hk {

/// Events kept in one ticket's history, newest first.
inline constexpr std::size_t kMaxLinkEvents = 30;

/// Puts an event (kind, text, now) at the front of the history of the account's ticket,
/// keeping the newest 30; the caller holds the trackers' lock. Never fails.
void push_link_event(TrackersState& state, const std::string& account, const std::string& key,
                     const std::string& kind, const std::string& text);

/// The owner key of the task's link: the task id when it is linked, else the session's key
/// ("session:{agent}:{id}", lower case) when that is linked; none otherwise.
[[nodiscard]] std::optional<std::string> find_link_owner(const std::string& task_id, const std::string& agent,
                                                         const std::optional<std::string>& session);
/// A copy of the link kept under the owner key with the current rules; none without a link.
[[nodiscard]] std::optional<std::pair<Link, Rules>> find_link(const std::string& owner);
/// The connected account with this id, or "This tracker is not connected. Connect it in
/// Settings › Trackers".
[[nodiscard]] std::expected<Account, std::string> find_account(const std::string& account_id);
/// Starts, on the blocking pool, the job that moves the ticket linked under the owner key to
/// its in-progress status.
void spawn_move_on_run_start(const std::string& owner);
/// Starts, on the blocking pool, the job that posts an approved plan to the ticket linked
/// under the owner key.
void spawn_post_plan_comment(const std::string& owner, const std::string& plan);
/// The hook a run's start calls: finds the link and starts the move when the rules allow it.
void move_ticket_on_run_start(const std::string& task_id, const std::string& agent,
                              const std::optional<std::string>& session);

}  // namespace hk
