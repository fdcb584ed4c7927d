/*
 * Holds the parts of a move that don't depend on the tracker: comparing a status with a target,
 * wording a dead end, and choosing the provider by the account's kind.
 */
#include "trackers/ticket_status.h"

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {

std::string workflow_error(const std::string& current, const MoveTarget& target) {
  if (target.by == MoveTarget::By::Name) {
    return fmt::format("There is no way from {} to {} in this workflow", current, target.value);
  }
  if (target.value == "review") return fmt::format("This workflow has no review status after {}", current);
  return fmt::format("This workflow has no in-progress status after {}", current);
}

bool same_status_name(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

bool at_target(const MoveTarget& target, const std::string& name, const std::string& category) {
  // Categories must match exactly, while names ignore ASCII case: the name "in review" matches "In
  // Review", but the category "Review" doesn't match "review".
  if (target.by == MoveTarget::By::Category) return target.value == category;
  return same_status_name(target.value, name);
}

MoveOutcome move_ticket(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                        const std::optional<std::string>& only_from) {
  return provider_for(client.account.kind).move(client, key, target, only_from);
}

}  // namespace hk::trackers
