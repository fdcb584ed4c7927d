/*
 * Implements the tracker interface on the Azure DevOps REST API. Keys are reduced to plain digits
 * by work_item_number before they go into an address, and moves and comments are both JSON-patch
 * edits of work item fields. Raw states are translated into the categories open, active, review
 * and done, with help from type_states, which keeps its answers in the locked tracker store; the
 * provider itself holds no state. A failed main request is returned as an error, while a failed
 * request for the sprint, the comments or the states only leaves the result with less detail.
 */
#include "trackers/ado_provider.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "core/text.h"
#include "core/time.h"
#include "trackers/answer_fields.h"
#include "trackers/comments.h"
#include "trackers/html_markdown.h"
#include "trackers/provider_support.h"
#include "trackers/ticket_text.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

// Limits both the query and the id list in list, where all ids travel in one address.
constexpr int kMaxTickets = 100;

// name keeps the case it was typed in. url has no trailing slash, because callers append paths
// that begin with one.
struct AdoOrganization {
  std::string name, url;
};

// The organization's address is taken as people copy it: with or without "https://" (in any
// case), with trailing slashes, with the service host in any case, and as the address of a page
// inside the organization (a project, a board, a repository), whose path and query are dropped;
// another scheme is refused.
std::optional<AdoOrganization> ado_organization(std::string_view typed) {
  std::string address = without_trailing_slashes(trim(typed));
  // The scheme is compared in lower case but cut from the original text, so the organization's
  // name keeps its case. Any other text with "://" in it, plain http included, is refused.
  if (to_lower(address.substr(0, 8)) == "https://") address.erase(0, 8);
  else if (address.find("://") != std::string::npos) return std::nullopt;
  address = address.substr(0, address.find_first_of("?#"));
  // These views point into address, which must not change from here on. For the service host
  // followed by /Acme/Shop?x=1, the query is already gone, path is "/Acme/Shop" and name becomes
  // "Acme".
  std::string_view rest = address;
  std::string_view host = rest.substr(0, rest.find('/'));
  std::string_view path = rest.substr(host.size());
  if (to_lower(std::string(host)) == kAdoServiceHost) {
    std::string_view name = path.empty() ? path : path.substr(1);
    name = name.substr(0, name.find('/'));
    if (!site_name_chars(name, true)) return std::nullopt;
    return AdoOrganization{std::string(name), fmt::format("https://{}/{}", kAdoServiceHost, name)};
  }
  std::string older = fmt::format(".{}", kAdoOlderDomain);
  // In the older form the organization is the part of the host before the domain, and the path is
  // ignored. The leading dot in older makes the match begin at a label boundary. The size test
  // comes first, because the subtraction would wrap round on a shorter host.
  if (host.size() < older.size() || to_lower(std::string(host.substr(host.size() - older.size()))) != older) {
    return std::nullopt;
  }
  std::string_view name = host.substr(0, host.size() - older.size());
  // A dot would mean more than one label in front of the domain, which names no organization.
  if (!site_name_chars(name, true) || name.find('.') != std::string_view::npos) return std::nullopt;
  return AdoOrganization{std::string(name), fmt::format("https://{}.{}", name, kAdoOlderDomain)};
}

// At most 200 projects of the organization, sorted by lower-cased name.
std::expected<std::vector<Project>, TrackerError> list_projects(const std::string& url, const std::string& token) {
  // Takes an address and a token instead of a client, because connect calls it before there is an
  // account.
  auto answer = get_json(fmt::format("{}/_apis/projects?$top=200&api-version=7.1", url), "", token);
  if (!answer) return std::unexpected(answer.error());
  std::vector<Project> out;
  const Json* values = answer->is_object() ? find_member(*answer, "value") : nullptr;
  // An answer of another shape counts as no projects, not as an error.
  if (!values || !values->is_array()) return out;
  for (const Json& element : *values) {
    const Json* name = element.is_object() ? find_member(element, "name") : nullptr;
    if (!name || !name->is_string()) continue;
    out.push_back(Project{name->get<std::string>(), name->get<std::string>()});
  }
  std::vector<std::pair<std::string, Project>> keyed;
  // Each lower-cased key is made once instead of in every comparison. std::move(p) only passes a
  // reference here, so p.name is still whole when to_lower reads it. The stable sort keeps the
  // answer's order for names that differ only in case.
  for (auto& p : out) keyed.emplace_back(to_lower(p.name), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [lower, p] : keyed) out.push_back(std::move(p));
  return out;
}

// A member of the work item's fields object, by its plain name (names hold dots).
const Json* item_field(const Json& item, std::string_view name) {
  const Json* fields = item.is_object() ? find_member(item, "fields") : nullptr;
  if (!fields || !fields->is_object()) return nullptr;
  return find_member(*fields, name);
}

// The string field of a work item, or empty.
std::string item_text(const Json& item, std::string_view name) {
  const Json* v = item_field(item, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

struct WorkItemState {
  std::string project, type, state;
};

// The work item's project, type and state (each empty when missing); id is its number.
std::expected<WorkItemState, TrackerError> item_state(const TrackerClient& client, const std::string& id) {
  // Asks for just the three fields that statuses and move need. Both call this first, so they
  // decide on the state the item has now, not on one shown earlier.
  auto answer = get_json(client, fmt::format("{}/_apis/wit/workitems/{}?fields=System.State,System.WorkItemType,"
                                             "System.TeamProject&api-version=7.1",
                                             client.account.url, encode_path_segment(id)));
  if (!answer) return std::unexpected(answer.error());
  return WorkItemState{item_text(*answer, "System.TeamProject"), item_text(*answer, "System.WorkItemType"),
                       item_text(*answer, "System.State")};
}

// Sets fields of a work item with a JSON-patch body; the answer's JSON.
std::expected<Json, TrackerError> patch_item(const TrackerClient& client, const std::string& id, const Json& patch) {
  // The service takes field edits only under this content type, and patch has to be an array of
  // operations even for a single one.
  return send_json_body(client, "PATCH",
                        fmt::format("{}/_apis/wit/workitems/{}?api-version=7.1", client.account.url,
                                    encode_path_segment(id)),
                        "application/json-patch+json", patch);
}

// The states of the work-item type, from the store's cache or one request; a failed request
// gives an empty list and caches nothing. Never fails.
std::vector<TypeState> type_states(const TrackerClient& client, const std::string& project, const std::string& type) {
  // The account id is part of the key because two accounts can have projects and types of the same
  // name.
  std::string cache_key = fmt::format("{}|{}|{}", client.account.id, project, type);
  {
    // The inner braces release the lock before the network request, so other users of the store do
    // not wait for it. Two threads that both miss the cache may both ask; the later one overwrites
    // the entry.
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
  // An answer without a readable state is not cached either, so the next call asks again.
  if (!out.empty()) lock_trackers()->type_states[cache_key] = out;
  return out;
}

// The path and name of the project team's current iteration; none on any failure.
std::optional<std::pair<std::string, std::string>> current_sprint(const TrackerClient& client,
                                                                  const std::string& project) {
  // The address names no team, so the service answers for the project's default team.
  auto answer = get_json(client, fmt::format("{}/{}/_apis/work/teamsettings/iterations?$timeframe=current&api-version=7.1",
                                             client.account.url, encode_path_segment(project)));
  if (!answer) return std::nullopt;
  const Json* value = json_at(*answer, "/value");
  if (!value || !value->is_array() || value->empty()) return std::nullopt;
  // The path is what read_ticket and the list query compare with, so an iteration without one
  // counts as no sprint.
  auto path = opt_text_at((*value)[0], "/path");
  if (!path) return std::nullopt;
  return std::pair{*path, text_at((*value)[0], "/name")};
}

std::optional<TicketComment> read_comment(const Json& comment) {
  TicketComment c;
  if (auto id = count_at(comment, "/id")) c.id = std::to_string(*id);
  c.who = opt_text_at(comment, "/createdBy/displayName").value_or("Someone");
  c.text = html_to_markdown(text_at(comment, "/text"));
  c.at = parse_rfc3339(text_at(comment, "/createdDate")).value_or(0);
  // Tested after the conversion, so a comment whose markup holds no text is dropped as well.
  if (c.text.empty()) return std::nullopt;
  return c;
}

std::optional<TicketImage> read_image(const Json& relation) {
  if (text_at(relation, "/rel") != "AttachedFile") return std::nullopt;
  auto name = opt_text_at(relation, "/attributes/name");
  if (!name) return std::nullopt;
  // Attachments are judged by the ending of their name alone, in any case: "Shot.PNG" is taken,
  // "log.txt" is not. A missing size becomes 0.
  std::string lower = to_lower(*name);
  bool picture = false;
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"}) picture = picture || lower.ends_with(ext);
  std::string url = text_at(relation, "/url");
  if (!picture || url.empty()) return std::nullopt;
  return TicketImage{*name, url, "", count_at(relation, "/attributes/resourceSize").value_or(0)};
}

// The summary of a work item; sprint is the current iteration's path.
Ticket read_ticket(const TrackerClient& client, const Json& item, const std::optional<std::string>& sprint) {
  // Fills what list and fetch share. The category is left to the caller, which has to look up the
  // states of the type once type_label and status are set.
  Ticket t;
  std::uint64_t number = count_at(item, "/id").value_or(0);
  t.account = client.account.id;
  t.kind = "ado";
  // The key is the shown form, "#42", and the id the bare "42"; work_item_number turns the first
  // into the second.
  t.key = fmt::format("#{}", number);
  t.id = std::to_string(number);
  t.project = item_text(item, "System.TeamProject");
  t.url = fmt::format("{}/{}/_workitems/edit/{}", client.account.url, encode_path_segment(t.project), number);
  t.type_label = item_text(item, "System.WorkItemType");
  t.type = type_class(t.type_label);
  t.title = item_text(item, "System.Title");
  t.status = item_text(item, "System.State");
  if (const Json* p = item_field(item, "Microsoft.VSTS.Common.Priority")) {
    if (p->is_number_unsigned() || (p->is_number_integer() && p->get<std::int64_t>() >= 0)) {
      t.priority = fmt::format("Priority {}", p->get<std::uint64_t>());
    }
  }
  if (const Json* to = item_field(item, "System.AssignedTo")) {
    // An account without a known user id owns nothing. Without the first test, an empty me would
    // match an assignee whose id reads as empty.
    t.mine = !client.account.me.empty() && client.account.me == text_at(*to, "/id");
    t.assignee = opt_text_at(*to, "/displayName");
  }
  std::string path = item_text(item, "System.IterationPath");
  if (sprint && path == *sprint) {
    t.sprint = true;
    // Only the last part of the iteration path is shown: Shop\Release 2\Sprint 7 gives "Sprint 7".
    std::size_t slash = path.rfind('\\');
    t.sprint_name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  t.updated = parse_rfc3339(item_text(item, "System.ChangedDate")).value_or(0);
  if (const Json* relations = item.is_object() ? find_member(item, "relations") : nullptr;
      relations && relations->is_array()) {
    std::uint64_t prs = 0;
    for (const Json& r : *relations) {
      // Artifact links also stand for commits, builds and more, so the address has to begin with
      // the pull request prefix. It is lower-cased first because its case varies.
      if (text_at(r, "/rel") == "ArtifactLink" &&
          ascii_lower(text_at(r, "/url")).starts_with("vstfs:///git/pullrequestid/")) {
        ++prs;
      }
    }
    t.pull_requests = static_cast<std::uint32_t>(std::min<std::uint64_t>(prs, UINT32_MAX));
  }
  return t;
}

// The priority number of a ticket for sorting; 9 when it has none.
std::uint64_t priority_number(std::string_view priority) {
  while (priority.starts_with("Priority ")) priority.remove_prefix(9);
  if (priority.starts_with('+')) priority.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(priority.data(), priority.data() + priority.size(), n);
  // Leftover text or a number too large for 64 bits counts as no priority. "Priority 2" gives 2
  // and "High" gives 9, which sorts behind the usual 1 to 4.
  if (priority.empty() || ec != std::errc() || end != priority.data() + priority.size()) return 9;
  return n;
}

// move reports errors inside its outcome instead of through std::expected; a failed outcome
// carries no status and no category.
MoveOutcome failed(TrackerError error) { return MoveOutcome{MoveOutcome::Kind::Failed, "", "", std::move(error)}; }

TrackerError not_a_work_item(const std::string& key) {
  return TrackerError::other(fmt::format("{} is not a work item", key));
}

// Has no fields and only const methods, so the single instance from ado_provider can serve all
// accounts; what differs between them comes in with the client.
class AdoProvider final : public TrackerProvider {
 public:
  std::string_view kind() const override { return "ado"; }
  std::string_view display_name() const override { return "Azure DevOps"; }
  // Azure DevOps takes a personal access token as the password of Basic authentication, with the
  // user name left empty.
  std::string request_user(const Account&) const override { return std::string(); }
  std::optional<std::string> ticket_key(std::string_view text) const override { return work_item_number(text); }

  // Checks the input before any request, then the token, then the right to read projects, so that
  // each failure gets its own sentence. It stores nothing and hands the account to the caller. The
  // second parameter is unused, because the e-mail is read from the service's answer.
  std::expected<Account, std::string> connect(std::string_view site, std::string_view,
                                              const std::string& token) const override {
    auto org = ado_organization(site);
    if (!org) return std::unexpected(fmt::format("Use your organization URL, like https://{}/acme", kAdoServiceHost));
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
    // Stays JSON null when the answer names no user; the connection still goes on.
    Json user = nullptr;
    if (const Json* found = data->is_object() ? find_member(*data, "authenticatedUser") : nullptr) user = *found;
    auto projects = list_projects(org->url, token);
    if (!projects) {
      auto k = projects.error().kind;
      // The token was accepted a moment ago by the first request, so a refusal here is reported as
      // a missing right, not as a wrong token.
      if (k == TrackerError::Kind::Unauthorized || k == TrackerError::Kind::Forbidden) {
        return std::unexpected("The token needs Work Items (Read & write) and Project and Team (Read)");
      }
      return std::unexpected(http_error_text(projects.error(), "Azure DevOps"));
    }
    Account account;
    // Lower-cased so that connecting "Acme" and later "acme" gives the same id, "ado:acme", and
    // replaces the account instead of adding a second one.
    account.id = "ado:" + to_lower(org->name);
    account.kind = "ado";
    account.site = org->name;
    account.url = org->url;
    // "$value" is a literal member name in the answer, not a placeholder.
    account.email = text_at(user, "/properties/Account/$value");
    account.name = string_or(user, "providerDisplayName", "");
    // Kept so that read_ticket can tell the user's own tickets by comparing it with the assignee's
    // id.
    account.me = string_or(user, "id", "");
    account.projects = std::move(*projects);
    return account;
  }

  std::expected<std::string, TrackerError> test(const TrackerClient& client) const override {
    // Shows that the token is accepted, but not that it may read projects or work items; connect
    // finds that out with its project request.
    auto answer = get_json(client, client.account.url + "/_apis/connectionData");
    if (!answer) return std::unexpected(answer.error());
    const Json* user = answer->is_object() ? find_member(*answer, "authenticatedUser") : nullptr;
    return fmt::format("Azure DevOps answers \u00b7 **{}** in {}",
                       user ? string_or(*user, "providerDisplayName", "you") : std::string("you"), client.account.site);
  }

  std::expected<std::vector<Project>, TrackerError> projects(const TrackerClient& client) const override {
    return list_projects(client.account.url, client.token);
  }

  std::expected<std::vector<StatusChoice>, TrackerError> statuses(const TrackerClient& client,
                                                                  const std::string& key) const override {
    auto id = work_item_number(key);
    if (!id) return std::unexpected(not_a_work_item(key));
    auto item = item_state(client, *id);
    if (!item) return std::unexpected(item.error());
    auto states = type_states(client, item->project, item->type);
    std::vector<StatusChoice> list;
    bool current_listed = false;
    for (const TypeState& s : states) {
      // Removed states are not offered as a choice.
      if (s.category == "Removed") continue;
      if (s.name == item->state) current_listed = true;
      list.push_back({s.name, ado_category(s.category, s.name)});
    }
    // The current state is missing when it is a removed one or when the states could not be read.
    // It goes in front, so the list is never empty; after a failed state request it is the only
    // entry, with a category judged by its name.
    if (!current_listed) list.insert(list.begin(), StatusChoice{item->state, category_by_name(item->state)});
    return list;
  }

  MoveOutcome move(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                   const std::optional<std::string>& only_from) const override {
    auto id = work_item_number(key);
    if (!id) return failed(not_a_work_item(key));
    auto item = item_state(client, *id);
    if (!item) return failed(item.error());
    auto states = type_states(client, item->project, item->type);
    std::string category = ado_state_category(states, item->state);
    // only_from is a guard on the category: with "open" given and the item already "active",
    // nothing is sent. An item that is already at the target is left alone too.
    if ((only_from && *only_from != category) || at_target(target, item->state, category)) {
      return MoveOutcome{MoveOutcome::Kind::Unchanged, item->state, category, {}};
    }
    // Points into states, which has to stay unchanged until the outcome is built.
    const TypeState* chosen = nullptr;
    // The first fitting state in the service's order wins. When a category is asked for and two
    // states belong to it, the later one is never chosen.
    for (const TypeState& s : states) {
      bool fits = target.by == MoveTarget::By::Name ? same_status_name(s.name, target.value)
                                                    : ado_category(s.category, s.name) == target.value;
      if (fits) {
        chosen = &s;
        break;
      }
    }
    // An empty state list, as after a failed request for the states, also ends here, before
    // anything is sent.
    if (!chosen) return failed(TrackerError::other(workflow_error(item->state, target)));
    // In a JSON patch, "add" on a field that already has a value replaces it, so the old state
    // need not be named.
    Json patch = Json::array({Json{{"op", "add"}, {"path", "/fields/System.State"}, {"value", chosen->name}}});
    if (auto sent = patch_item(client, *id, patch); !sent) return failed(sent.error());
    // The outcome is built from the chosen state; the body of the patch answer is not read.
    return MoveOutcome{MoveOutcome::Kind::Moved, chosen->name, ado_category(chosen->category, chosen->name), {}};
  }

  std::expected<void, TrackerError> post_comment(const TrackerClient& client, const std::string& key,
                                                 const std::string& markdown) const override {
    auto id = work_item_number(key);
    if (!id) return std::unexpected(not_a_work_item(key));
    // Writing System.History adds an entry to the item's discussion instead of replacing earlier
    // ones. The field holds HTML, hence the conversion from Markdown.
    Json patch =
        Json::array({{{"op", "add"}, {"path", "/fields/System.History"}, {"value", markdown_to_ado_html(markdown)}}});
    if (auto sent = patch_item(client, *id, patch); !sent) return std::unexpected(sent.error());
    return {};
  }

  // number goes into the addresses unencoded, so it has to be the plain digits that ticket_key
  // gives.
  std::expected<Ticket, TrackerError> fetch(const TrackerClient& client, const std::string& number) const override {
    auto answer = get_json(client, fmt::format("{}/_apis/wit/workitems/{}?$expand=all&api-version=7.1",
                                               client.account.url, number));
    if (!answer) return std::unexpected(answer.error());
    // The project is read from the item, because the key alone does not tell it and the sprint,
    // comment and state requests need it in their addresses.
    std::string project = item_text(*answer, "System.TeamProject");
    auto sprint = current_sprint(client, project);
    Ticket t = read_ticket(client, *answer, sprint ? std::optional(sprint->first) : std::nullopt);
    std::string text;
    const Json* repro = item_field(*answer, "Microsoft.VSTS.TCM.ReproSteps");
    std::string repro_md =
        t.type == "bug" && repro && repro->is_string() ? html_to_markdown(repro->get<std::string>()) : "";
    // Tested after the conversion, so a bug whose repro steps hold only empty markup falls back to
    // its description. The label is set only when the steps are used.
    if (!repro_md.empty()) {
      text = std::move(repro_md);
      t.description_label = "Repro steps";
    } else if (const Json* d = item_field(*answer, "System.Description"); d && d->is_string()) {
      text = html_to_markdown(d->get<std::string>());
    }
    std::tie(t.description, t.criteria) = split_criteria(text);
    if (const Json* ac = item_field(*answer, "Microsoft.VSTS.Common.AcceptanceCriteria"); ac && ac->is_string()) {
      auto items = parse_criteria_lines(html_to_markdown(ac->get<std::string>()));
      // Criteria from their own field replace those found in the description, but only when the
      // field yields at least one; otherwise the ones from split_criteria stay.
      if (!items.empty()) t.criteria = std::move(items);
    }
    if (const Json* relations = find_member(*answer, "relations"); relations && relations->is_array()) {
      for (const Json& r : *relations) {
        if (auto image = read_image(r)) t.images.push_back(std::move(*image));
      }
    }
    // Descending order makes the limit keep the newest twenty, and oldest_first then puts them in
    // reading order. If the request fails, the ticket is returned without comments.
    auto comments = get_json(client, fmt::format("{}/{}/_apis/wit/workItems/{}/comments?$top=20&order=desc&api-version=7.1-preview.4",
                                                 client.account.url, encode_path_segment(project), number));
    if (comments) {
      std::vector<TicketComment> list;
      if (const Json* items = json_at(*comments, "/comments"); items && items->is_array()) {
        for (const Json& c : *items) {
          if (auto comment = read_comment(c)) list.push_back(std::move(*comment));
        }
      }
      t.comments = oldest_first(std::move(list));
    }
    // Must follow read_ticket, which sets the type label and the status used here.
    t.category = ado_state_category(type_states(client, project, t.type_label), t.status);
    // Sets this ticket apart from those of list, which carry no description, criteria, images or
    // comments.
    t.full = true;
    return t;
  }

  std::expected<TicketList, TrackerError> list(const TrackerClient& client, const std::string& project, bool mine,
                                               bool sprint) const override {
    // Asked for even when sprint is false, because the path also marks the tickets of the current
    // sprint and the result reports whether there is one.
    auto iteration = current_sprint(client, project);
    std::optional<std::string> path = iteration ? std::optional(iteration->first) : std::nullopt;
    // The query returns only ids, so the fields need a second request. If sprint is true but there
    // is no current iteration, the query goes out without a sprint filter.
    auto found = send_json_body(client, "POST",
                                fmt::format("{}/{}/_apis/wit/wiql?$top={}&api-version=7.1", client.account.url,
                                            encode_path_segment(project), kMaxTickets),
                                "application/json",
                                Json{{"query", ado_list_query(project, mine, sprint ? path : std::nullopt)}});
    if (!found) return std::unexpected(found.error());
    TicketList list;
    list.sprints = iteration.has_value();
    std::vector<std::string> ids;
    if (const Json* items = found->is_object() ? find_member(*found, "workItems") : nullptr;
        items && items->is_array()) {
      for (const Json& item : *items) {
        const Json* id = item.is_object() ? find_member(item, "id") : nullptr;
        if (!id) continue;
        if (id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0)) {
          ids.push_back(std::to_string(id->get<std::uint64_t>()));
        }
        // Holds the limit even if the answer brings more ids than were asked for.
        if (ids.size() == kMaxTickets) break;
      }
    }
    // Without ids there is nothing to ask for in the second request; sprints is already set for
    // the caller.
    if (ids.empty()) return list;
    std::string joined;
    for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
    auto items = get_json(client, fmt::format("{}/{}/_apis/wit/workitems?ids={}&$expand=relations&api-version=7.1",
                                              client.account.url, encode_path_segment(project), joined));
    if (!items) return std::unexpected(items.error());
    if (const Json* value = items->is_object() ? find_member(*items, "value") : nullptr; value && value->is_array()) {
      for (const Json& item : *value) list.tickets.push_back(read_ticket(client, item, path));
    }
    // Lowest priority number first, then the latest change: a priority 1 ticket from last week
    // comes before a priority 2 one from today, and tickets without a priority come after 1 to 4.
    std::stable_sort(list.tickets.begin(), list.tickets.end(), [](const Ticket& a, const Ticket& b) {
      std::uint64_t pa = priority_number(a.priority), pb = priority_number(b.priority);
      if (pa != pb) return pa < pb;
      return a.updated > b.updated;
    });
    // Asks type_states once for each pair of project and type. The store does not remember
    // failures, so without this map a hundred bugs could repeat the same failing request a hundred
    // times.
    std::map<std::pair<std::string, std::string>, std::vector<TypeState>> states;
    for (Ticket& t : list.tickets) {
      auto key = std::pair{t.project, t.type_label};
      auto it = states.find(key);
      if (it == states.end()) it = states.emplace(key, type_states(client, t.project, t.type_label)).first;
      t.category = ado_state_category(it->second, t.status);
    }
    return list;
  }
};

}  // namespace

const TrackerProvider& ado_provider() {
  // Built on the first call, which C++ makes thread-safe, and kept until the program ends, so the
  // reference stays valid.
  static const AdoProvider provider;
  return provider;
}

std::string ado_category(std::string_view state_category, std::string_view name) {
  if (state_category == "Proposed") return "open";
  if (state_category == "InProgress") return "active";
  if (state_category == "Resolved") return "review";
  if (state_category == "Completed" || state_category == "Removed") return "done";
  // An empty or unfamiliar category, such as the one read_state gives when the member is missing,
  // is judged by the state's name.
  return category_by_name(name);
}

// The name must match exactly, including case. An empty list, as after a failed state request,
// leads straight to the judgement by name.
std::string ado_state_category(const std::vector<TypeState>& states, std::string_view name) {
  for (const TypeState& s : states) {
    if (s.name == name) return ado_category(s.category, s.name);
  }
  return category_by_name(name);
}

// Gives "42" for "42", "#42" and "AB#42". Leading zeros are kept, and a space after the prefix is
// refused because only digits may remain. The provider's methods rely on this to get an id they
// can put into an address.
std::optional<std::string> work_item_number(std::string_view text) {
  std::string_view t = trim(text);
  while (t.starts_with("AB#")) t.remove_prefix(3);
  while (t.starts_with("#")) t.remove_prefix(1);
  if (t.empty() || t.size() > 10) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::string(t);
}

std::optional<TypeState> read_state(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* name = find_member(element, "name");
  if (!name || !name->is_string()) return std::nullopt;
  const Json* category = find_member(element, "category");
  // A state without a category is kept with an empty one, while an element without a name is of no
  // use and gives none.
  return TypeState{name->get<std::string>(), category && category->is_string() ? category->get<std::string>() : ""};
}

std::string wiql_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // WIQL writes a quote inside a literal as two, so Team's becomes 'Team''s'; a single one would
    // end the literal early.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string ado_list_query(const std::string& project, bool mine, const std::optional<std::string>& sprint_path) {
  // Finished work is left out by state name, so a finished state with a name of its own still
  // appears in the list.
  std::string filter = fmt::format(
      "[System.TeamProject] = {} AND [System.State] NOT IN ('Closed', 'Done', 'Removed', 'Completed', 'Cut')",
      wiql_quote(project));
  // The service replaces @Me with the owner of the token, so no user id is needed.
  if (mine) filter += " AND [System.AssignedTo] = @Me";
  if (sprint_path) filter += fmt::format(" AND [System.IterationPath] = {}", wiql_quote(*sprint_path));
  // The order matters together with the row limit of the request: it keeps the most recently
  // changed items. list sorts them again by priority afterwards.
  return fmt::format("SELECT [System.Id] FROM WorkItems WHERE {} ORDER BY [System.ChangedDate] DESC", filter);
}

}  // namespace hk::trackers
