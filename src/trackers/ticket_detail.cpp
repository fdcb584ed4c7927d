/*
 * One private read does the work for both public functions, which differ in what they do with its
 * result. fetch_ticket keeps only the failure's text, while open_ticket first hands a refused
 * token, or the ticket it got, to the store.
 */
#include "trackers/ticket_detail.h"

#include <fmt/format.h>

#include "trackers/store_changes.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {
namespace {

// The text is filled for each failure, but refused only for Unauthorized, so a missing ticket or a
// malformed key never marks the account's token as expired.
struct ReadFailure {
  std::string text;
  std::optional<TrackerError> refused;  // the tracker's refusal of the token, for the store
};

std::expected<Ticket, ReadFailure> read_ticket(const std::string& account_id, const std::string& key) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(ReadFailure{client.error(), std::nullopt});
  const TrackerProvider& provider = provider_for(client->account.kind);
  // The key is normalized before fetch is called, so a malformed one stops here; the messages
  // quote the key as the caller wrote it.
  auto normalized = provider.ticket_key(key);
  if (!normalized) {
    return std::unexpected(ReadFailure{fmt::format("{} is not a {} key", key, provider.display_name()), std::nullopt});
  }
  auto ticket = provider.fetch(*client, *normalized);
  if (ticket) return std::move(*ticket);
  const TrackerError& error = ticket.error();
  if (error.kind == TrackerError::Kind::NotFound) {
    return std::unexpected(ReadFailure{fmt::format("{} was not found in {}", key, provider.display_name()), std::nullopt});
  }
  std::optional<TrackerError> refused;
  if (error.kind == TrackerError::Kind::Unauthorized) refused = error;
  return std::unexpected(ReadFailure{http_error_text(error, provider.display_name()), std::move(refused)});
}

}  // namespace

std::expected<Ticket, std::string> fetch_ticket(const std::string& account_id, const std::string& key) {
  auto ticket = read_ticket(account_id, key);
  if (!ticket) return std::unexpected(std::move(ticket.error().text));
  return std::move(*ticket);
}

std::expected<Ticket, std::string> open_ticket(const std::string& account_id, const std::string& key) {
  auto ticket = read_ticket(account_id, key);
  if (!ticket) {
    if (ticket.error().refused) mark_token_expired(account_id, *ticket.error().refused);
    return std::unexpected(std::move(ticket.error().text));
  }
  clear_account_error(account_id);
  // The braces copy the ticket, so this must stay ahead of the move in the return.
  refresh_links({*ticket});
  return std::move(*ticket);
}

}  // namespace hk::trackers
