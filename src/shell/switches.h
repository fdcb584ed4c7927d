// switches.h: the environment switches set-up reads and hands to the subsystems.
//
// Subsystems never read a switch of their own from the environment; they take it as a field of
// their deps (PrepareDeps, kit::OverviewDeps, meters::UpdateDeps, meters::MeterAddresses,
// trackers::TrackerDeps) and tests hand those in directly. The first-run switch and the fake
// modes (overview and update) are switches of every build. The addresses the meters and trackers talk to can be pointed at
// loopback servers only in test builds (HARBORKIT_TEST_HOOKS); release builds keep their own.
#pragma once

#include <optional>
#include <string>

#include "config/prepare.h"
#include "kit/overview_agents.h"
#include "meters/addresses.h"
#include "trackers/tracker_http.h"

namespace hk {

/// The start's deps: a first run is forced when HARBORKIT_FIRST_RUN is exactly "1".
PrepareDeps prepare_deps_of_environment();
/// HARBORKIT_FAKE_UPDATE when it is exactly "1", "broken" or "mandatory"; none otherwise.
/// Read anew at each call.
std::optional<std::string> fake_update_mode();
/// The overview runs' deps: the fake mode HARBORKIT_FAKE_OVERVIEW names (empty when unset).
kit::OverviewDeps overview_deps_of_environment();
/// The meters' addresses: this build's, where test builds may override the Claude origin
/// (HARBORKIT_CLAUDE_ORIGIN, when not empty), the usage record's endpoint
/// (HARBORKIT_STATS_ENDPOINT) and the public numbers' endpoint and key
/// (HARBORKIT_PUBLIC_STATS_ENDPOINT, HARBORKIT_PUBLIC_STATS_KEY).
meters::MeterAddresses meter_addresses_of_environment();
/// The trackers' deps: test builds send every tracker request to the loopback tracker
/// HARBORKIT_TRACKERS_TEST_SERVER names ("127.0.0.1:port").
trackers::TrackerDeps tracker_deps_of_environment();

}  // namespace hk
