// ticket_status.h: reading a ticket's status and the statuses it can move to.
//
// Jira: the issue's status and its transitions; Azure DevOps: the work item's project, type
// and state, and the states of its type (cached per account, project and type in the store,
// never refreshed within a run). Jira keys are checked and upper-cased and every other path
// part is encoded before the address is built. Blocking; run on the blocking pool.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "trackers/status_rules.h"
#include "trackers/tracker_requests.h"

namespace hk {

struct WorkItemState {
  std::string project, type, state;
};

/// The Jira issue's status name and category.
[[nodiscard]] std::expected<std::pair<std::string, std::string>, TrackerError> jira_issue_status(
    const TrackerClient& client, const std::string& key);
/// The Jira issue's transitions in the tracker's order (unreadable ones skipped).
[[nodiscard]] std::expected<std::vector<Transition>, TrackerError> jira_transitions(const TrackerClient& client,
                                                                                    const std::string& key);
/// The work item's project, type and state (each empty when missing); id is its number.
[[nodiscard]] std::expected<WorkItemState, TrackerError> ado_item_state(const TrackerClient& client,
                                                                        const std::string& id);
/// The states of the work-item type, from the cache or one request; a failed request gives an
/// empty list and caches nothing. Never fails.
std::vector<TypeState> ado_type_states(const TrackerClient& client, const std::string& project,
                                       const std::string& type);

}  // namespace hk
