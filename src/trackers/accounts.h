// accounts.h: connecting, testing, refreshing and disconnecting tracker accounts.
//
// Connecting checks the inputs in a fixed order, asks the tracker who the token belongs to,
// reads the project list, stores the token in the keyring and only then records the account
// (replacing one with the same id in place) and saves. A failed step changes nothing.
// Disconnecting removes the token from the keyring first, then the account and its folder
// bindings; links, events, briefs and retry jobs stay. All bodies block (network, keyring)
// and run on the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "core/json.h"
#include "trackers/tracker_requests.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

/// Connects (or reconnects) an account; answers the saved view or the user's sentence.
[[nodiscard]] std::expected<TrackersView, std::string> tracker_connect(const std::string& kind, const std::string& site,
                                                               const std::string& email, const std::string& token);
/// Asks the tracker who the stored token belongs to; a Markdown sentence.
[[nodiscard]] std::expected<std::string, std::string> tracker_test(const std::string& account_id);
/// Removes the token, the account and its folder bindings; answers the saved view.
[[nodiscard]] std::expected<TrackersView, std::string> tracker_disconnect(const std::string& account_id);
/// Reads the account's projects again and stores them; answers the saved view.
[[nodiscard]] std::expected<TrackersView, std::string> tracker_projects(const std::string& account_id);
/// The statuses the ticket can move to, [{"name", "cat"}…].
[[nodiscard]] std::expected<Json, std::string> tracker_statuses(const std::string& account_id, const std::string& key);

}  // namespace hk::trackers
