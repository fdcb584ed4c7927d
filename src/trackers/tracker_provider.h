// tracker_provider.h: what a tracker is to the rest of the subsystem, and the table of them.
//
// Everything that differs between Jira Cloud and Azure DevOps sits behind TrackerProvider:
// where requests go and what they carry, how answers read into tickets, how statuses map to
// the four categories and how a ticket moves, how keys are checked, and the tracker's name
// in sentences. Each provider lives in one file (jira_provider.cpp, ado_provider.cpp) and is
// listed once in the table of tracker_provider.cpp; the commands, the sync and the store never
// ask which tracker they talk to. Providers hold no state of their own: caches live in the
// store, and every call blocks on the network (run it on the blocking pool).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/ticket_record.h"
#include "trackers/ticket_status.h"
#include "trackers/tracker_records.h"
#include "trackers/tracker_requests.h"

namespace hk::trackers {

class TrackerProvider {
 public:
  virtual ~TrackerProvider() = default;

  /// The account kind this provider serves ("jira", "ado"), as stored in trackers.json.
  virtual std::string_view kind() const = 0;
  /// The tracker's name in the user's sentences ("Jira", "Azure DevOps").
  virtual std::string_view display_name() const = 0;
  /// The user name sent with the account's token (Basic credentials).
  virtual std::string request_user(const Account& account) const = 0;
  /// The normalized ticket key, safe to put in an address; none when the text is not a key.
  virtual std::optional<std::string> ticket_key(std::string_view text) const = 0;

  /// Checks the typed site, email and token, asks the tracker who the token belongs to and
  /// reads the projects; the account to record, or the user's sentence.
  [[nodiscard]] virtual std::expected<Account, std::string> connect(std::string_view site, std::string_view email,
                                                                    const std::string& token) const = 0;
  /// Asks the tracker who the token belongs to; a Markdown sentence.
  [[nodiscard]] virtual std::expected<std::string, TrackerError> test(const TrackerClient& client) const = 0;
  /// The account's projects, in the order Settings shows them.
  [[nodiscard]] virtual std::expected<std::vector<Project>, TrackerError> projects(
      const TrackerClient& client) const = 0;
  /// The statuses the ticket can move to, its current one first.
  [[nodiscard]] virtual std::expected<std::vector<StatusChoice>, TrackerError> statuses(
      const TrackerClient& client, const std::string& key) const = 0;
  /// Moves the ticket as move_ticket (ticket_status.h) describes.
  virtual MoveOutcome move(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                           const std::optional<std::string>& only_from) const = 0;
  /// Adds a comment written in Markdown to the ticket.
  [[nodiscard]] virtual std::expected<void, TrackerError> post_comment(const TrackerClient& client,
                                                                       const std::string& key,
                                                                       const std::string& markdown) const = 0;
  /// The ticket in full; key is already normalized (ticket_key).
  [[nodiscard]] virtual std::expected<Ticket, TrackerError> fetch(const TrackerClient& client,
                                                                  const std::string& key) const = 0;
  /// The open tickets of a project (at most 100), mine only or the current sprint's as asked.
  [[nodiscard]] virtual std::expected<TicketList, TrackerError> list(const TrackerClient& client,
                                                                     const std::string& project, bool mine,
                                                                     bool sprint) const = 0;
};

/// The provider of an account kind; none for a kind no provider serves.
const TrackerProvider* find_provider(std::string_view kind);
/// The provider of an account kind; Jira for a kind no provider serves (accounts are only
/// recorded for known kinds).
const TrackerProvider& provider_for(std::string_view kind);
/// The tracker's name in sentences: "Azure DevOps" for "ado", "Jira" otherwise.
std::string tracker_display_name(std::string_view kind);
/// The normalized ticket key for an account kind (provider_for(kind).ticket_key).
std::optional<std::string> normalize_ticket_key(std::string_view kind, std::string_view text);

}  // namespace hk::trackers
