#include "trackers/accounts.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "trackers/ticket_status.h"
#include "trackers/trackers_store.h"

namespace hk {
namespace {

bool site_name_char(char c, bool dots_and_underscores) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') return true;
  return dots_and_underscores && (c == '.' || c == '_');
}

bool all_of_chars(std::string_view text, bool dots_and_underscores) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [&](char c) { return site_name_char(c, dots_and_underscores); });
}

std::string without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

std::string jira_site_example() {
  return fmt::format("Use your Jira site, like your-team.{}", kJiraCloudDomain);
}

std::string ado_site_example() {
  return fmt::format("Use your organization URL, like https://{}/acme", kAdoServiceHost);
}

// The lower-case Jira site ("name.atlassian.net"), or none.
std::optional<std::string> jira_site(std::string_view typed) {
  std::string site = to_lower(without_trailing_slashes(trim(typed)));
  if (site.starts_with("https://")) site.erase(0, 8);
  std::string suffix = fmt::format(".{}", kJiraCloudDomain);
  if (!site.ends_with(suffix)) return std::nullopt;
  std::string name = site.substr(0, site.size() - suffix.size());
  if (!all_of_chars(name, false)) return std::nullopt;
  return name + suffix;
}

struct AdoOrganization {
  std::string name, url;
};

// The organization's address is taken as people copy it: with or without "https://" (in any
// case), with trailing slashes, and with the service host in any case; another scheme is refused.
std::optional<AdoOrganization> ado_organization(std::string_view typed) {
  std::string address = without_trailing_slashes(trim(typed));
  if (to_lower(address.substr(0, 8)) == "https://") address.erase(0, 8);
  else if (address.find("://") != std::string::npos) return std::nullopt;
  std::string_view rest = address;
  std::string service = fmt::format("{}/", kAdoServiceHost);
  if (to_lower(std::string(rest.substr(0, service.size()))) == service) {
    std::string_view name = rest.substr(service.size());
    if (!all_of_chars(name, true)) return std::nullopt;
    return AdoOrganization{std::string(name), fmt::format("https://{}/{}", kAdoServiceHost, name)};
  }
  std::string older = fmt::format(".{}", kAdoOlderDomain);
  if (rest.size() < older.size() || to_lower(std::string(rest.substr(rest.size() - older.size()))) != older) return std::nullopt;
  std::string_view name = rest.substr(0, rest.size() - older.size());
  if (!all_of_chars(name, true) || name.find('.') != std::string_view::npos) return std::nullopt;
  return AdoOrganization{std::string(name), fmt::format("https://{}.{}", name, kAdoOlderDomain)};
}

std::string string_or(const Json& object, std::string_view key, std::string fallback, bool non_empty = false) {
  const Json* v = object.is_object() ? find_member(object, key) : nullptr;
  if (!v || !v->is_string()) return fallback;
  if (non_empty && v->get_ref<const std::string&>().empty()) return fallback;
  return v->get<std::string>();
}

std::expected<Json, TrackerError> get_json(std::string url, const std::string& user, const std::string& token) {
  OutgoingRequest request;
  request.url = std::move(url);
  return send_json(authed(std::move(request), user, token));
}

// Status names are compared with ASCII letters folded to one case.
std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Replaces the account with the same id in place, or appends it; the token and the cleared
// error go in under the same hold.
void record_account(Account account, const std::string& token) {
  auto state = lock_trackers();
  state->token_cache[account.id] = token;
  state->account_errors.erase(account.id);
  auto& accounts = state->file.accounts;
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == account.id; });
  if (it != accounts.end()) {
    *it = std::move(account);
  } else {
    accounts.push_back(std::move(account));
  }
}

}  // namespace

std::expected<std::vector<Project>, TrackerError> list_projects_jira(const std::string& url, const std::string& user,
                                                                     const std::string& token) {
  auto answer = get_json(fmt::format("{}/rest/api/3/project/search?maxResults=100&orderBy=name", url), user, token);
  if (!answer) return std::unexpected(answer.error());
  std::vector<Project> out;
  const Json* values = answer->is_object() ? find_member(*answer, "values") : nullptr;
  if (!values || !values->is_array()) return out;
  for (const Json& element : *values) {
    const Json* key = element.is_object() ? find_member(element, "key") : nullptr;
    if (!key || !key->is_string()) continue;
    out.push_back(Project{key->get<std::string>(), string_or(element, "name", "")});
  }
  return out;
}

std::expected<std::vector<Project>, TrackerError> list_projects_ado(const std::string& url, const std::string& token) {
  auto answer = get_json(fmt::format("{}/_apis/projects?$top=200&api-version=7.1", url), "", token);
  if (!answer) return std::unexpected(answer.error());
  std::vector<Project> out;
  const Json* values = answer->is_object() ? find_member(*answer, "value") : nullptr;
  if (!values || !values->is_array()) return out;
  for (const Json& element : *values) {
    const Json* name = element.is_object() ? find_member(element, "name") : nullptr;
    if (!name || !name->is_string()) continue;
    out.push_back(Project{name->get<std::string>(), name->get<std::string>()});
  }
  std::vector<std::pair<std::string, Project>> keyed;
  for (auto& p : out) keyed.emplace_back(to_lower(p.name), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [lower, p] : keyed) out.push_back(std::move(p));
  return out;
}

std::expected<TrackersView, std::string> tracker_connect(const std::string& kind, const std::string& site,
                                                 const std::string& email, const std::string& typed_token) {
  std::string token(trim(typed_token));
  if (kind != "jira" && kind != "ado") return std::unexpected(fmt::format("Unknown tracker {}", kind));
  Account account;
  if (kind == "jira") {
    auto jira = jira_site(site);
    if (!jira) return std::unexpected(jira_site_example());
    std::string user(trim(email));
    if (user.find('@') == std::string::npos || user.starts_with('@') || token.size() < 8) {
      return std::unexpected("Enter your Atlassian email and an API token");
    }
    std::string url = "https://" + *jira;
    auto me = get_json(url + "/rest/api/3/myself", user, token);
    if (!me) {
      if (me.error().kind == TrackerError::Kind::Unauthorized) {
        return std::unexpected("Jira did not accept this email and API token");
      }
      if (me.error().kind == TrackerError::Kind::NotFound) return std::unexpected(fmt::format("No Jira site at {}", *jira));
      return std::unexpected(http_error_text(me.error(), "Jira"));
    }
    auto projects = list_projects_jira(url, user, token);
    if (!projects) return std::unexpected(http_error_text(projects.error(), "Jira"));
    account = Account{"jira:" + *jira,
                      "jira",
                      *jira,
                      url,
                      string_or(*me, "emailAddress", user, true),
                      string_or(*me, "displayName", ""),
                      string_or(*me, "accountId", ""),
                      std::move(*projects)};
  } else {
    auto org = ado_organization(site);
    if (!org) return std::unexpected(ado_site_example());
    if (token.size() < 8) return std::unexpected("Paste a personal access token with Work Items (Read & write)");
    auto data = get_json(org->url + "/_apis/connectionData", "", token);
    if (!data) {
      if (data.error().kind == TrackerError::Kind::Unauthorized) {
        return std::unexpected("Azure DevOps did not accept this token");
      }
      if (data.error().kind == TrackerError::Kind::NotFound) {
        return std::unexpected(fmt::format("No Azure DevOps organization at {}", org->url));
      }
      return std::unexpected(http_error_text(data.error(), "Azure DevOps"));
    }
    Json user = nullptr;
    if (const Json* found = data->is_object() ? find_member(*data, "authenticatedUser") : nullptr) user = *found;
    auto projects = list_projects_ado(org->url, token);
    if (!projects) {
      auto k = projects.error().kind;
      if (k == TrackerError::Kind::Unauthorized || k == TrackerError::Kind::Forbidden) {
        return std::unexpected("The token needs Work Items (Read & write) and Project and Team (Read)");
      }
      return std::unexpected(http_error_text(projects.error(), "Azure DevOps"));
    }
    account = Account{"ado:" + to_lower(org->name),
                      "ado",
                      org->name,
                      org->url,
                      json_text_at(user, "/properties/Account/$value"),
                      string_or(user, "providerDisplayName", ""),
                      string_or(user, "id", ""),
                      std::move(*projects)};
  }
  if (auto saved = tracker_connect_blocking(account.id, token); !saved) {
    return std::unexpected(fmt::format("Could not save the token in {}: {}", "the keyring", saved.error()));
  }
  std::string id = account.id;
  std::string name = account.name.empty() ? "?" : account.name;
  std::size_t count = account.projects.size();
  record_account(std::move(account), token);
  log_line(fmt::format("trackers: connected {} as {}, {} projects", id, name, count));
  return save_trackers();
}

std::expected<std::string, std::string> tracker_test(const std::string& account_id) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  const Account& account = client->account;
  bool jira = account.kind == "jira";
  std::string url = jira ? account.url + "/rest/api/3/myself" : account.url + "/_apis/connectionData";
  auto answer = get_json(url, client->user, client->token);
  if (!answer) {
    mark_token_expired(account_id, answer.error());
    return std::unexpected(http_error_text(answer.error(), jira ? "Jira" : "Azure DevOps"));
  }
  clear_account_error(account_id);
  if (jira) {
    return fmt::format("Jira answers \u00b7 signed in as **{}** ({})", string_or(*answer, "displayName", "you"),
                       string_or(*answer, "emailAddress", account.email, true));
  }
  const Json* user = answer->is_object() ? find_member(*answer, "authenticatedUser") : nullptr;
  return fmt::format("Azure DevOps answers \u00b7 **{}** in {}",
                     user ? string_or(*user, "providerDisplayName", "you") : std::string("you"), account.site);
}

std::expected<TrackersView, std::string> tracker_disconnect(const std::string& account_id) {
  if (auto removed = tracker_disconnect_blocking(account_id); !removed) {
    return std::unexpected(fmt::format("Could not remove the token from {}: {}", "the keyring", removed.error()));
  }
  {
    auto state = lock_trackers();
    state->token_cache.erase(account_id);
    state->account_errors.erase(account_id);
    std::erase_if(state->file.accounts, [&](const Account& a) { return a.id == account_id; });
    std::erase_if(state->file.folders, [&](const auto& entry) { return entry.second.account == account_id; });
  }
  log_line(fmt::format("trackers: disconnected {}", account_id));
  return save_trackers();
}

std::expected<TrackersView, std::string> tracker_projects(const std::string& account_id) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  const Account& account = client->account;
  auto projects = account.kind == "jira" ? list_projects_jira(account.url, client->user, client->token)
                                         : list_projects_ado(account.url, client->token);
  if (!projects) {
    mark_token_expired(account_id, projects.error());
    return std::unexpected(http_error_text(projects.error(), account.kind == "ado" ? "Azure DevOps" : "Jira"));
  }
  clear_account_error(account_id);
  {
    auto state = lock_trackers();
    for (Account& a : state->file.accounts) {
      if (a.id == account_id) {
        a.projects = std::move(*projects);
        break;
      }
    }
  }
  return save_trackers();
}

std::expected<Json, std::string> tracker_statuses(const std::string& account_id, const std::string& key) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  const Account& account = client->account;
  Json list = Json::array();
  auto add = [&](const std::string& name, const std::string& cat) { list.push_back(Json{{"name", name}, {"cat", cat}}); };
  if (account.kind == "jira") {
    auto current = jira_issue_status(*client, key);
    if (!current) return std::unexpected(request_error_text(account, current.error()));
    auto transitions = jira_transitions(*client, key);
    if (!transitions) return std::unexpected(request_error_text(account, transitions.error()));
    std::vector<std::string> seen{to_lower_ascii(current->first)};
    add(current->first, current->second);
    for (const Transition& t : *transitions) {
      std::string folded = to_lower_ascii(t.name);
      if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
      seen.push_back(folded);
      add(t.name, t.category);
    }
    return list;
  }
  auto id = ado_mention("ado", key);
  if (!id) return std::unexpected(fmt::format("{} is not a work item", key));
  auto item = ado_item_state(*client, *id);
  if (!item) return std::unexpected(request_error_text(account, item.error()));
  auto states = ado_type_states(*client, item->project, item->type);
  bool current_listed = false;
  for (const TypeState& s : states) {
    if (s.category == "Removed") continue;
    if (s.name == item->state) current_listed = true;
    add(s.name, ado_category(s.category, s.name));
  }
  if (!current_listed) list.insert(list.begin(), Json{{"name", item->state}, {"cat", category_by_name(item->state)}});
  return list;
}

}  // namespace hk
