// ticket_status.h: reading a ticket's status and the statuses it can move to.
//
// Jira: the issue's status and its transitions; Azure DevOps: the work item's project, type
// and state, and the states of its type (cached per account, project and type in the store,
// never refreshed within a run). Jira keys are checked and upper-cased and every other path
// part is encoded before the address is built. Blocking; run on the blocking pool.
#pragma once

#include <expected>
#include <optional>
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
/// Sets fields of a work item with a JSON-patch body; the answer's JSON.
[[nodiscard]] std::expected<Json, TrackerError> ado_patch_item(const TrackerClient& client, const std::string& id,
                                                               const Json& patch);

/// Where a move goes: a status by its name, or the first fitting status of a category.
struct MoveTarget {
  enum class By { Name, Category };
  By by = By::Category;
  std::string value;
};

struct MoveOutcome {
  enum class Kind { Moved, Unchanged, Failed };
  Kind kind = Kind::Failed;
  std::string name, category;  // Moved: the new status; Unchanged: the current one
  TrackerError error;          // Failed
};

/// The sentence for a workflow that has no way to the target from the current status.
std::string workflow_error(const std::string& current, const MoveTarget& target);
/// Moves the ticket (Jira through one of its transitions, Azure DevOps by setting its state),
/// unless it already stands at the target or, with only_from, its category is another one.
/// At most three requests; nothing is retried.
MoveOutcome move_ticket(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                        const std::optional<std::string>& only_from);

/// The states of the work-item type, from the cache or one request; a failed request gives an
/// empty list and caches nothing. Never fails.
std::vector<TypeState> ado_type_states(const TrackerClient& client, const std::string& project,
                                       const std::string& type);

}  // namespace hk
