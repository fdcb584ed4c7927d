// ticket_detail.h: one Jira issue or Azure DevOps work item as the interface shows it.
//
// jira_ticket and ado_ticket read the summary of a ticket from one search or item answer;
// fetch_ticket reads a ticket in full (description and acceptance criteria as Markdown, the
// newest comments, the pictures) through the account's client. Readers are forgiving: a
// value of an unexpected kind counts as missing. fetch_ticket blocks on the network; the
// store's lock is held only for short cache reads and the refresh of the stored links.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_record.h"
#include "trackers/tracker_requests.h"
#include "trackers/trackers_store.h"

namespace hk {

struct TicketImage {
  std::string name, url, mime;
  std::uint64_t size = 0;
};

struct TicketComment {
  std::string id, who, text;
  std::int64_t at = 0;
};

struct Ticket {
  std::string account, kind, key, id, url, type, type_label, title, status, cat, priority;
  bool mine = false, sprint = false;
  std::optional<std::string> sprint_name, assignee;
  std::string project;
  std::int64_t updated = 0;
  bool full = false;
  std::string desc_label = "Description";
  std::string description;
  std::vector<std::string> criteria;
  std::vector<TicketImage> images;
  std::vector<TicketComment> comments;
  std::uint32_t prs = 0;
};

constexpr auto json_record(std::type_identity<TicketImage>) {
  return record("TicketImage", field("name", &TicketImage::name), field("url", &TicketImage::url),
                field("mime", &TicketImage::mime), field("size", &TicketImage::size));
}

constexpr auto json_record(std::type_identity<TicketComment>) {
  return record("TicketComment", field("id", &TicketComment::id), field("who", &TicketComment::who),
                field("text", &TicketComment::text), field("at", &TicketComment::at));
}

constexpr auto json_record(std::type_identity<Ticket>) {
  return record("Ticket", field("account", &Ticket::account), field("kind", &Ticket::kind), field("key", &Ticket::key),
                field("id", &Ticket::id), field("url", &Ticket::url), field("type", &Ticket::type),
                field("typeLabel", &Ticket::type_label), field("title", &Ticket::title),
                field("status", &Ticket::status), field("cat", &Ticket::cat), field("priority", &Ticket::priority),
                field("mine", &Ticket::mine), field("sprint", &Ticket::sprint),
                field("sprintName", &Ticket::sprint_name), field("assignee", &Ticket::assignee),
                field("project", &Ticket::project), field("updated", &Ticket::updated), field("full", &Ticket::full),
                field("descLabel", &Ticket::desc_label), field("description", &Ticket::description),
                field("criteria", &Ticket::criteria), field("images", &Ticket::images),
                field("comments", &Ticket::comments), field("prs", &Ticket::prs));
}

/// Appends the ticket's compact JSON, keys in their fixed order.
void write_ticket(const Ticket& ticket, std::string& out);

/// "bug", "story" or "task" from a tracker's type name.
std::string type_class(std::string_view type_name);
/// Milliseconds since the Unix epoch of an ISO 8601 date and time; none when it does not read.
std::optional<std::int64_t> parse_iso_time(std::string_view text);
/// The leading ASCII digits of a text.
std::string_view take_digits(std::string_view text);
/// The text without its acceptance-criteria section, and that section's items.
std::pair<std::string, std::vector<std::string>> split_criteria(std::string_view markdown);
/// At most 30 criteria from the lines of a text (list marks removed, each cut to 300 characters).
std::vector<std::string> parse_criteria_lines(std::string_view text);

std::optional<TicketComment> jira_comment(const Json& comment);
std::optional<TicketComment> ado_comment(const Json& comment);
std::optional<TicketImage> jira_image(const Json& attachment);
std::optional<TicketImage> ado_image(const Json& relation);

/// The summary of a Jira issue from a search or issue answer.
Ticket jira_ticket(const TrackerClient& client, const Json& issue, const JiraFieldIds& fields);
/// The summary of an Azure DevOps work item; sprint is the current iteration's path.
Ticket ado_ticket(const TrackerClient& client, const Json& item, const std::optional<std::string>& sprint);
/// The Jira site's sprint and acceptance-criteria field ids (cached per account); never fails.
JiraFieldIds find_custom_fields(const TrackerClient& client);
/// The path and name of the project team's current iteration; none on any failure.
std::optional<std::pair<std::string, std::string>> current_sprint(const TrackerClient& client,
                                                                  const std::string& project);
/// Gives every stored link of these tickets their title, status and category; saves on a change.
void refresh_links(const std::vector<Ticket>& tickets);
/// The ticket in full, or the user's sentence.
[[nodiscard]] std::expected<Ticket, std::string> fetch_ticket(const std::string& account_id, const std::string& key);

}  // namespace hk
