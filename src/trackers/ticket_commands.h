// ticket_commands.h: acting on one ticket from the interface.
//
// tracker_link links a ticket to a card or session after reading it from the tracker;
// tracker_move moves a ticket to the status the user picked; every link of that ticket then
// shows the new status, the ticket's history gets a line and the store is saved. Blocking
// (network); runs on the blocking pool.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "trackers/trackers_store.h"

namespace hk::trackers {

/// Links the ticket to the owner (a task id or "session:{agent}:{id}") after reading it; an
/// automatic link is refused for an owner the user unlinked by hand.
[[nodiscard]] std::expected<TrackersView, std::string> tracker_link(const std::string& owner,
                                                                    const std::string& account_id,
                                                                    const std::string& key, bool auto_link,
                                                                    const std::optional<std::string>& project);
/// Moves the ticket to the named status; answers the saved view or the user's sentence.
[[nodiscard]] std::expected<TrackersView, std::string> tracker_move(const std::string& account_id,
                                                                    const std::string& key, const std::string& to);

}  // namespace hk::trackers
