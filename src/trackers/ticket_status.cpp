#include "trackers/ticket_status.h"

#include <fmt/format.h>

#include "trackers/trackers_store.h"

namespace hk {
namespace {

// The checked, upper-cased Jira key, or the failure that names the text.
std::expected<std::string, TrackerError> jira_key(const std::string& key) {
  auto checked = ado_mention("jira", key);
  if (!checked) return std::unexpected(TrackerError::other(fmt::format("{} is not a Jira key", key)));
  return *checked;
}

std::expected<Json, TrackerError> get_json(const TrackerClient& client, std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return send_json(authed(std::move(request), client));
}

}  // namespace

std::expected<std::pair<std::string, std::string>, TrackerError> jira_issue_status(const TrackerClient& client,
                                                                                   const std::string& key) {
  auto checked = jira_key(key);
  if (!checked) return std::unexpected(checked.error());
  auto answer = get_json(client, fmt::format("{}/rest/api/3/issue/{}?fields=status", client.account.url, *checked));
  if (!answer) return std::unexpected(answer.error());
  std::string name = json_text_at(*answer, "/fields/status/name");
  return std::pair{name, jira_category(json_text_at(*answer, "/fields/status/statusCategory/key"), name)};
}

std::expected<std::vector<Transition>, TrackerError> jira_transitions(const TrackerClient& client,
                                                                      const std::string& key) {
  auto checked = jira_key(key);
  if (!checked) return std::unexpected(checked.error());
  auto answer = get_json(client, fmt::format("{}/rest/api/3/issue/{}/transitions", client.account.url, *checked));
  if (!answer) return std::unexpected(answer.error());
  std::vector<Transition> out;
  const Json* list = answer->is_object() ? find_member(*answer, "transitions") : nullptr;
  if (!list || !list->is_array()) return out;
  for (const Json& element : *list) {
    if (auto t = read_transition(element)) out.push_back(std::move(*t));
  }
  return out;
}

std::expected<WorkItemState, TrackerError> ado_item_state(const TrackerClient& client, const std::string& id) {
  auto answer = get_json(client, fmt::format("{}/_apis/wit/workitems/{}?fields=System.State,System.WorkItemType,"
                                             "System.TeamProject&api-version=7.1",
                                             client.account.url, encode_path_segment(id)));
  if (!answer) return std::unexpected(answer.error());
  return WorkItemState{ado_field_text(*answer, "System.TeamProject"), ado_field_text(*answer, "System.WorkItemType"),
                       ado_field_text(*answer, "System.State")};
}

std::vector<TypeState> ado_type_states(const TrackerClient& client, const std::string& project,
                                       const std::string& type) {
  std::string cache_key = fmt::format("{}|{}|{}", client.account.id, project, type);
  {
    auto state = lock_trackers();
    auto it = state->type_states.find(cache_key);
    if (it != state->type_states.end()) return it->second;
  }
  auto answer = get_json(client, fmt::format("{}/{}/_apis/wit/workitemtypes/{}/states?api-version=7.1",
                                             client.account.url, encode_path_segment(project),
                                             encode_path_segment(type)));
  std::vector<TypeState> out;
  if (!answer) return out;
  const Json* list = answer->is_object() ? find_member(*answer, "value") : nullptr;
  if (!list || !list->is_array()) return out;
  for (const Json& element : *list) {
    if (auto s = read_state(element)) out.push_back(std::move(*s));
  }
  if (!out.empty()) lock_trackers()->type_states[cache_key] = out;
  return out;
}

}  // namespace hk
