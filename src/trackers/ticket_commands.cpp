/*
 * Both commands talk to the tracker first, change the store second and answer with what
 * save_trackers returns. A ticket that can't be read, or a move that fails, therefore returns its
 * sentence before a link is written or a status is set.
 */
#include "trackers/ticket_commands.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "trackers/ticket_detail.h"
#include "trackers/store_changes.h"
#include "trackers/ticket_status.h"

namespace hk::trackers {
std::expected<TrackersView, std::string> tracker_link(const std::string& owner, const std::string& account_id,
                                                      const std::string& key, bool auto_link,
                                                      const std::optional<std::string>& project) {
  if (trim(owner).empty()) return std::unexpected("Pick a card first");
  auto ticket = open_ticket(account_id, key);
  if (!ticket) return std::unexpected(ticket.error());
  // The project can be checked only after the read, since it comes from the ticket. An absent or
  // empty project skips the check, and ASCII case is ignored, so "abc" accepts a ticket in "ABC".
  if (project && !project->empty() && !same_status_name(*project, ticket->project)) {
    return std::unexpected(fmt::format("{} is in {}, not in {}", ticket->key, ticket->project, *project));
  }
  Link link;
  // Account and key come from the ticket that was read, not from the arguments, so the link holds
  // the ticket's own spelling.
  link.account = ticket->account;
  link.key = ticket->key;
  link.url = ticket->url;
  link.title = ticket->title;
  link.status = ticket->status;
  link.cat = ticket->category;
  link.type = ticket->type;
  link.type_label = ticket->type_label;
  link.at = now_ms();
  link.auto_linked = auto_link;
  // auto_link is tested first, so an automatic link of a "session:" owner still gets the automatic
  // wording.
  const char* what = auto_link                       ? "Linked to a session from its branch or prompt"
                     : owner.starts_with("session:") ? "Linked to a session by hand"
                                                     : "Linked to a card by hand";
  if (auto put = put_link(owner, std::move(link), what); !put) return std::unexpected(put.error());
  log_line(fmt::format("trackers: {} linked to {}{}", owner, ticket->key, auto_link ? " (auto)" : ""));
  return save_trackers();
}

std::expected<TrackersView, std::string> tracker_move(const std::string& account_id, const std::string& key,
                                                      const std::string& to) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  // No only_from is given: the user's pick applies whatever category the ticket stands in.
  MoveOutcome outcome = move_ticket(*client, key, MoveTarget{MoveTarget::By::Name, to}, std::nullopt);
  if (outcome.kind == MoveOutcome::Kind::Failed) return std::unexpected(request_error_text(client->account, outcome.error));
  // Either way the links catch up with the ticket's real status; only a move is history.
  set_link_status(account_id, key, outcome.name, outcome.category);
  if (outcome.kind == MoveOutcome::Kind::Moved) {
    record_link_event(account_id, key, "run", fmt::format("You moved it to {}", outcome.name));
    log_line(fmt::format("trackers: moved {} to {}", key, outcome.name));
  }
  return save_trackers();
}

}  // namespace hk::trackers
