#include "trackers/ticket_commands.h"

#include <fmt/format.h>

#include "core/log.h"
#include "trackers/ticket_status.h"

namespace hk {

std::expected<TrackersView, std::string> tracker_move(const std::string& account_id, const std::string& key,
                                                      const std::string& to) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  MoveOutcome outcome = move_ticket(*client, key, MoveTarget{MoveTarget::By::Name, to}, std::nullopt);
  if (outcome.kind == MoveOutcome::Kind::Failed) return std::unexpected(request_error_text(client->account, outcome.error));
  // Either way the links catch up with the ticket's real status; only a move is history.
  set_link_status(account_id, key, outcome.name, outcome.category);
  if (outcome.kind == MoveOutcome::Kind::Moved) {
    add_link_event(account_id, key, "run", fmt::format("You moved it to {}", outcome.name));
    log_line(fmt::format("trackers: moved {} to {}", key, outcome.name));
  }
  return save_trackers();
}

}  // namespace hk
