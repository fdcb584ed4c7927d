#include "trackers/ticket_status.h"

#include <fmt/format.h>

#include "core/text.h"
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
  OutgoingRequest request;
  request.url = std::move(url);
  return send_json(authed(std::move(request), client));
}

bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool at_target(const MoveTarget& target, const std::string& name, const std::string& category) {
  if (target.by == MoveTarget::By::Category) return target.value == category;
  return same_ascii_case(target.value, name);
}

MoveOutcome failed(TrackerError error) { return MoveOutcome{MoveOutcome::Kind::Failed, "", "", std::move(error)}; }

MoveOutcome move_jira(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                      const std::optional<std::string>& only_from) {
  auto current = jira_issue_status(client, key);
  if (!current) return failed(current.error());
  auto [name, category] = *current;
  if ((only_from && *only_from != category) || at_target(target, name, category)) {
    return MoveOutcome{MoveOutcome::Kind::Unchanged, name, category, {}};
  }
  auto transitions = jira_transitions(client, key);
  if (!transitions) return failed(transitions.error());
  const Transition* chosen = nullptr;
  if (target.by == MoveTarget::By::Name) {
    for (const Transition& t : *transitions) {
      if (same_ascii_case(t.name, target.value)) {
        chosen = &t;
        break;
      }
    }
  } else if (target.value == "active") {
    // The last in-progress transition whose name says "progress", else the last one at all.
    const Transition* last_active = nullptr;
    for (const Transition& t : *transitions) {
      if (t.category != "active") continue;
      last_active = &t;
      if (to_lower(t.name).find("progress") != std::string::npos) chosen = &t;
    }
    if (!chosen) chosen = last_active;
  } else {
    for (const Transition& t : *transitions) {
      if (t.category == target.value) {
        chosen = &t;
        break;
      }
    }
  }
  if (!chosen) return failed(TrackerError::other(workflow_error(name, target)));
  OutgoingRequest request;
  request.method = "POST";
  request.url = fmt::format("{}/rest/api/3/issue/{}/transitions", client.account.url, *ado_mention("jira", key));
  request = authed(std::move(request), client);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = to_compact(Json{{"transition", {{"id", chosen->id}}}});
  if (auto sent = send_json(request); !sent) return failed(sent.error());
  return MoveOutcome{MoveOutcome::Kind::Moved, chosen->name, chosen->category, {}};
}

MoveOutcome move_ado(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                     const std::optional<std::string>& only_from) {
  auto id = ado_mention("ado", key);
  if (!id) return failed(TrackerError::other(fmt::format("{} is not a work item", key)));
  auto item = ado_item_state(client, *id);
  if (!item) return failed(item.error());
  auto states = ado_type_states(client, item->project, item->type);
  std::string category = ado_state_category(states, item->state);
  if ((only_from && *only_from != category) || at_target(target, item->state, category)) {
    return MoveOutcome{MoveOutcome::Kind::Unchanged, item->state, category, {}};
  }
  const TypeState* chosen = nullptr;
  for (const TypeState& s : states) {
    bool fits = target.by == MoveTarget::By::Name ? same_ascii_case(s.name, target.value)
                                                  : ado_category(s.category, s.name) == target.value;
    if (fits) {
      chosen = &s;
      break;
    }
  }
  if (!chosen) return failed(TrackerError::other(workflow_error(item->state, target)));
  Json patch = Json::array({Json{{"op", "add"}, {"path", "/fields/System.State"}, {"value", chosen->name}}});
  if (auto sent = ado_patch_item(client, *id, patch); !sent) return failed(sent.error());
  return MoveOutcome{MoveOutcome::Kind::Moved, chosen->name, ado_category(chosen->category, chosen->name), {}};
}

}  // namespace

std::string workflow_error(const std::string& current, const MoveTarget& target) {
  if (target.by == MoveTarget::By::Name) {
    return fmt::format("There is no way from {} to {} in this workflow", current, target.value);
  }
  if (target.value == "review") return fmt::format("This workflow has no review status after {}", current);
  return fmt::format("This workflow has no in-progress status after {}", current);
}

MoveOutcome move_ticket(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                        const std::optional<std::string>& only_from) {
  if (client.account.kind == "jira") return move_jira(client, key, target, only_from);
  return move_ado(client, key, target, only_from);
}

std::expected<Json, TrackerError> ado_patch_item(const TrackerClient& client, const std::string& id,
                                                 const Json& patch) {
  OutgoingRequest request;
  request.method = "PATCH";
  request.url = fmt::format("{}/_apis/wit/workitems/{}?api-version=7.1", client.account.url, encode_path_segment(id));
  request = authed(std::move(request), client);
  request.headers.emplace_back("Content-Type", "application/json-patch+json");
  request.body = to_compact(patch);
  return send_json(request);
}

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
