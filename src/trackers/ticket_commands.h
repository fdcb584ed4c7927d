// ticket_commands.h: acting on one ticket from the interface.
//
// tracker_move moves a ticket to the status the user picked; every link of that ticket then
// shows the new status, the ticket's history gets a line and the store is saved. Blocking
// (network); runs on the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "trackers/trackers_store.h"

namespace hk {

/// Moves the ticket to the named status; answers the saved view or the user's sentence.
[[nodiscard]] std::expected<TrackersView, std::string> tracker_move(const std::string& account_id,
                                                                    const std::string& key, const std::string& to);

}  // namespace hk
