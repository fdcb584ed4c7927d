#include "trackers/ticket_list.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "core/log.h"
#include "trackers/status_rules.h"
#include "trackers/ticket_status.h"

namespace hk {
namespace {

constexpr int kMaxTickets = 100;

std::string jql_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The priority number of an Azure DevOps ticket for sorting; 9 when it has none.
std::uint64_t priority_number(std::string_view priority) {
  while (priority.starts_with("Priority ")) priority.remove_prefix(9);
  if (priority.starts_with('+')) priority.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(priority.data(), priority.data() + priority.size(), n);
  if (priority.empty() || ec != std::errc() || end != priority.data() + priority.size()) return 9;
  return n;
}

struct Failure {
  TrackerError error;
};

std::expected<TicketList, Failure> list_jira(const TrackerClient& client, const std::string& project, bool mine,
                                             bool sprint) {
  JiraFieldIds ids = find_custom_fields(client);
  Json fields = Json::array({"summary", "status", "issuetype", "priority", "assignee", "updated"});
  if (ids.sprint) fields.push_back(*ids.sprint);
  std::string jql = jira_list_query(project, mine, sprint && ids.sprint);
  auto search = [&](const std::string& query, Json wanted) {
    OutgoingRequest request;
    request.method = "POST";
    request.url = client.account.url + "/rest/api/3/search/jql";
    request = authed(std::move(request), client);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = to_compact(Json{{"jql", query}, {"maxResults", kMaxTickets}, {"fields", std::move(wanted)}});
    return send_json(request);
  };
  auto answer = search(jql, fields);
  if (!answer) return std::unexpected(Failure{answer.error()});
  TicketList list;
  list.sprints = ids.sprint.has_value();
  if (const Json* issues = answer->is_object() ? find_member(*answer, "issues") : nullptr; issues && issues->is_array()) {
    for (const Json& issue : *issues) list.tickets.push_back(jira_ticket(client, issue, ids));
  }
  if (list.tickets.empty()) return list;
  auto with_prs = search(jira_pr_query(jql), Json::array({"summary"}));
  if (!with_prs) {
    log_line(fmt::format("trackers: Jira can't tell which tickets have a pull request: {}",
                         http_error_text(with_prs.error(), "Jira")));
    return list;
  }
  std::set<std::string, std::less<>> keys;
  if (const Json* issues = with_prs->is_object() ? find_member(*with_prs, "issues") : nullptr;
      issues && issues->is_array()) {
    for (const Json& issue : *issues) {
      if (const Json* key = issue.is_object() ? find_member(issue, "key") : nullptr; key && key->is_string()) {
        keys.insert(key->get<std::string>());
      }
    }
  }
  for (Ticket& t : list.tickets) {
    if (keys.contains(t.key)) t.prs = 1;
  }
  return list;
}

std::expected<TicketList, Failure> list_ado(const TrackerClient& client, const std::string& project, bool mine,
                                            bool sprint) {
  auto iteration = current_sprint(client, project);
  std::optional<std::string> path = iteration ? std::optional(iteration->first) : std::nullopt;
  OutgoingRequest wiql;
  wiql.method = "POST";
  wiql.url = fmt::format("{}/{}/_apis/wit/wiql?$top={}&api-version=7.1", client.account.url,
                         encode_path_segment(project), kMaxTickets);
  wiql = authed(std::move(wiql), client);
  wiql.headers.emplace_back("Content-Type", "application/json");
  wiql.body = to_compact(Json{{"query", ado_list_query(project, mine, sprint ? path : std::nullopt)}});
  auto found = send_json(wiql);
  if (!found) return std::unexpected(Failure{found.error()});
  TicketList list;
  list.sprints = iteration.has_value();
  std::vector<std::string> ids;
  if (const Json* items = found->is_object() ? find_member(*found, "workItems") : nullptr; items && items->is_array()) {
    for (const Json& item : *items) {
      const Json* id = item.is_object() ? find_member(item, "id") : nullptr;
      if (!id) continue;
      if (id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0)) {
        ids.push_back(std::to_string(id->get<std::uint64_t>()));
      }
      if (ids.size() == kMaxTickets) break;
    }
  }
  if (ids.empty()) return list;
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  OutgoingRequest batch;
  batch.url = fmt::format("{}/{}/_apis/wit/workitems?ids={}&$expand=relations&api-version=7.1", client.account.url,
                          encode_path_segment(project), joined);
  auto items = send_json(authed(std::move(batch), client));
  if (!items) return std::unexpected(Failure{items.error()});
  if (const Json* value = items->is_object() ? find_member(*items, "value") : nullptr; value && value->is_array()) {
    for (const Json& item : *value) list.tickets.push_back(ado_ticket(client, item, path));
  }
  std::stable_sort(list.tickets.begin(), list.tickets.end(), [](const Ticket& a, const Ticket& b) {
    std::uint64_t pa = priority_number(a.priority), pb = priority_number(b.priority);
    if (pa != pb) return pa < pb;
    return a.updated > b.updated;
  });
  std::map<std::pair<std::string, std::string>, std::vector<TypeState>> states;
  for (Ticket& t : list.tickets) {
    auto key = std::pair{t.project, t.type_label};
    auto it = states.find(key);
    if (it == states.end()) it = states.emplace(key, ado_type_states(client, t.project, t.type_label)).first;
    t.cat = ado_state_category(it->second, t.status);
  }
  return list;
}

}  // namespace

std::string jira_list_query(const std::string& project, bool mine, bool sprint) {
  std::string jql = fmt::format("project = {} AND statusCategory != Done", jql_quote(project));
  if (mine) jql += " AND assignee = currentUser()";
  if (sprint) jql += " AND sprint in openSprints()";
  return jql + " ORDER BY priority DESC, updated DESC";
}

std::string jira_pr_query(std::string_view jql) {
  std::size_t order = jql.find(" ORDER BY ");
  if (order == std::string_view::npos) return fmt::format("{} AND development[pullrequests].all > 0", jql);
  return fmt::format("{} AND development[pullrequests].all > 0 ORDER BY {}", jql.substr(0, order),
                     jql.substr(order + 10));
}

std::string wiql_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string ado_list_query(const std::string& project, bool mine, const std::optional<std::string>& sprint_path) {
  std::string filter = fmt::format(
      "[System.TeamProject] = {} AND [System.State] NOT IN ('Closed', 'Done', 'Removed', 'Completed', 'Cut')",
      wiql_quote(project));
  if (mine) filter += " AND [System.AssignedTo] = @Me";
  if (sprint_path) filter += fmt::format(" AND [System.IterationPath] = {}", wiql_quote(*sprint_path));
  return fmt::format("SELECT [System.Id] FROM WorkItems WHERE {} ORDER BY [System.ChangedDate] DESC", filter);
}

std::expected<TicketList, std::string> tracker_tickets(std::string folder, bool mine, bool sprint) {
  while (folder.ends_with('/')) folder.pop_back();
  Folder binding;
  {
    auto state = lock_trackers();
    auto it = state->file.folders.find(folder);
    if (it == state->file.folders.end()) {
      return std::unexpected("This folder has no tracker. Pick one in Settings \u203a Trackers");
    }
    binding = it->second;
  }
  auto client = tracker_client(binding.account);
  if (!client) return std::unexpected(client.error());
  auto list = client->account.kind == "jira" ? list_jira(*client, binding.project, mine, sprint)
                                             : list_ado(*client, binding.project, mine, sprint);
  if (!list) {
    mark_token_expired(client->account.id, list.error().error);
    return std::unexpected(
        http_error_text(list.error().error, client->account.kind == "ado" ? "Azure DevOps" : "Jira"));
  }
  list->project = binding.project;
  clear_account_error(client->account.id);
  refresh_links(list->tickets);
  return std::move(*list);
}

}  // namespace hk
