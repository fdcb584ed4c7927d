// ticket_list.h: the open tickets of the project a folder is bound to, for the ticket picker.
//
// One search per call (Jira JQL or Azure DevOps WIQL, at most 100 tickets), each hit in its
// list form; Jira asks once more which tickets have a pull request, Azure DevOps reads the
// found work items in one batch. Nothing is cached; a successful listing clears the account's
// error and brings stored links up to date. Blocking; runs on the blocking pool.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/ticket_detail.h"

namespace hk {

struct TicketList {
  std::vector<Ticket> tickets;
  bool sprints = false;
  std::string project;
};

constexpr auto json_record(std::type_identity<TicketList>) {
  return record("TicketList", field("tickets", &TicketList::tickets), field("sprints", &TicketList::sprints),
                field("project", &TicketList::project));
}

/// The JQL filter and order of a folder's tickets.
std::string jira_list_query(const std::string& project, bool mine, bool sprint);
/// The same query narrowed to tickets with a pull request, the order kept.
std::string jira_pr_query(std::string_view jql);
/// The WIQL query of a folder's work items; sprint_path narrows to the current iteration.
std::string ado_list_query(const std::string& project, bool mine, const std::optional<std::string>& sprint_path);
/// A WIQL string: single quotes doubled, the whole in single quotes.
std::string wiql_quote(std::string_view text);
/// The open tickets of the folder's project, or the user's sentence.
[[nodiscard]] std::expected<TicketList, std::string> tracker_tickets(std::string folder, bool mine, bool sprint);

}  // namespace hk
