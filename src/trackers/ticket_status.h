// ticket_status.h: moving a ticket to another status, whichever tracker holds it.
//
// A move names its target by a status name (the user's pick) or by a category (the sync's
// "active" and "review"). The provider of the account reads where the ticket stands, leaves
// it when it is already there (or, with only_from, when it stands in another category) and
// otherwise moves it: Jira through one of its transitions, Azure DevOps by setting its state.
// At most three requests; nothing is retried. Blocking; run on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trackers/tracker_requests.h"

namespace hk::trackers {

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

/// A status a ticket can move to, with its category.
struct StatusChoice {
  std::string name, category;
};

/// The sentence for a workflow that has no way to the target from the current status.
std::string workflow_error(const std::string& current, const MoveTarget& target);
/// True when two status names are the same but for the case of ASCII letters.
bool same_status_name(std::string_view a, std::string_view b);
/// True when a ticket with this status and category already stands at the target.
bool at_target(const MoveTarget& target, const std::string& name, const std::string& category);
/// Moves the ticket through the provider of the client's account (see above).
MoveOutcome move_ticket(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                        const std::optional<std::string>& only_from);

}  // namespace hk::trackers
