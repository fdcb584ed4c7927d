/*
 * Talks to Jira Cloud's REST API and turns its JSON into the accounts, tickets, status choices and
 * move outcomes shared by the trackers. Requests go out through get_json, send_json_body or
 * send_document_json, and their errors are passed up, except where a missing extra only makes the
 * result poorer. Reading tickets starts with find_custom_fields, since the ids of the sprint and
 * criteria fields differ from site to site. Moving one reads the current status, then the
 * transitions open from there, and posts the id of the chosen one. The provider object holds no
 * state; the field ids are cached in the shared tracker state.
 */
#include "trackers/jira_provider.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "trackers/adf_markdown.h"
#include "trackers/answer_fields.h"
#include "trackers/comments.h"
#include "trackers/provider_support.h"
#include "trackers/ticket_text.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

// Sent as maxResults by both searches in list(), which read a single page each.
constexpr int kMaxTickets = 100;

// Plain range checks: they ignore the locale and accept negative char values, which the standard
// character functions do not.
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The lower-case Jira site ("name.atlassian.net"), or none.
std::optional<std::string> jira_site(std::string_view typed) {
  std::string site = to_lower(without_trailing_slashes(trim(typed)));
  if (site.starts_with("https://")) site.erase(0, 8);
  std::string suffix = fmt::format(".{}", kJiraCloudDomain);
  if (!site.ends_with(suffix)) return std::nullopt;
  std::string name = site.substr(0, site.size() - suffix.size());
  if (!site_name_chars(name, false)) return std::nullopt;
  return name + suffix;
}

// The checked, upper-cased Jira key, or the failure that names the text.
std::expected<std::string, TrackerError> checked_key(const std::string& key) {
  auto checked = jira_key(key);
  if (!checked) return std::unexpected(TrackerError::other(fmt::format("{} is not a Jira key", key)));
  return *checked;
}

std::expected<std::vector<Project>, TrackerError> list_projects(const std::string& url, const std::string& user,
                                                                const std::string& token) {
  // Takes bare credentials instead of a TrackerClient because connect() calls it before an account
  // exists.
  auto answer = get_json(fmt::format("{}/rest/api/3/project/search?maxResults=100&orderBy=name", url), user, token);
  if (!answer) return std::unexpected(answer.error());
  std::vector<Project> out;
  const Json* values = answer->is_object() ? find_member(*answer, "values") : nullptr;
  // An answer without a "values" array gives an empty list, not an error, so an account can be
  // connected with no projects.
  if (!values || !values->is_array()) return out;
  for (const Json& element : *values) {
    const Json* key = element.is_object() ? find_member(element, "key") : nullptr;
    if (!key || !key->is_string()) continue;
    out.push_back(Project{key->get<std::string>(), string_or(element, "name", "")});
  }
  return out;
}

// The issue's status name and category.
std::expected<std::pair<std::string, std::string>, TrackerError> issue_status(const TrackerClient& client,
                                                                              const std::string& key) {
  // The key becomes part of the request path, so it is checked first and the normalized form is
  // sent.
  auto checked = checked_key(key);
  if (!checked) return std::unexpected(checked.error());
  auto answer = get_json(client, fmt::format("{}/rest/api/3/issue/{}?fields=status", client.account.url, *checked));
  if (!answer) return std::unexpected(answer.error());
  std::string name = text_at(*answer, "/fields/status/name");
  return std::pair{name, jira_category(text_at(*answer, "/fields/status/statusCategory/key"), name)};
}

// The issue's transitions in the tracker's order (unreadable ones skipped).
std::expected<std::vector<Transition>, TrackerError> transitions(const TrackerClient& client, const std::string& key) {
  auto checked = checked_key(key);
  if (!checked) return std::unexpected(checked.error());
  auto answer = get_json(client, fmt::format("{}/rest/api/3/issue/{}/transitions", client.account.url, *checked));
  if (!answer) return std::unexpected(answer.error());
  std::vector<Transition> out;
  const Json* list = answer->is_object() ? find_member(*answer, "transitions") : nullptr;
  // A missing list reads as "no transitions": statuses() then offers just the current status, and
  // move() fails with the workflow error.
  if (!list || !list->is_array()) return out;
  for (const Json& element : *list) {
    if (auto t = read_transition(element)) out.push_back(std::move(*t));
  }
  return out;
}

MoveOutcome failed(TrackerError error) { return MoveOutcome{MoveOutcome::Kind::Failed, "", "", std::move(error)}; }

// A comment whose body yields no text is dropped. An unreadable date becomes 0 and a missing
// author "Someone", so neither loses the comment.
std::optional<TicketComment> read_comment(const Json& comment) {
  TicketComment c;
  c.id = text_at(comment, "/id");
  c.who = opt_text_at(comment, "/author/displayName").value_or("Someone");
  const Json* body = json_at(comment, "/body");
  c.text = adf_field_text(body ? *body : Json(nullptr));
  c.at = parse_rfc3339(text_at(comment, "/created")).value_or(0);
  if (c.text.empty()) return std::nullopt;
  return c;
}

std::optional<TicketImage> read_image(const Json& attachment) {
  auto mime = opt_text_at(attachment, "/mimeType");
  auto name = opt_text_at(attachment, "/filename");
  auto url = opt_text_at(attachment, "/content");
  // Only attachments with an image type, a file name and a content address are kept; a missing
  // size is no obstacle and counts as 0.
  if (!mime || mime->size() <= 5 || !mime->starts_with("image/") || !name || !url) return std::nullopt;
  return TicketImage{*name, *url, *mime, count_at(attachment, "/size").value_or(0)};
}

// The summary of an issue from a search or issue answer.
Ticket read_ticket(const TrackerClient& client, const Json& issue, const JiraFieldIds& ids) {
  Ticket t;
  // fields may refer to this object, so it has to be a named local that lives as long as the
  // reference.
  const Json empty = Json::object();
  const Json* fields_ptr = json_at(issue, "/fields");
  const Json& fields = fields_ptr ? *fields_ptr : empty;
  t.account = client.account.id;
  t.kind = "jira";
  t.key = text_at(issue, "/key");
  t.id = t.key;
  t.url = fmt::format("{}/browse/{}", client.account.url, t.key);
  t.type_label = text_at(fields, "/issuetype/name");
  t.type = type_class(t.type_label);
  t.title = text_at(fields, "/summary");
  t.status = text_at(fields, "/status/name");
  t.category = jira_category(text_at(fields, "/status/statusCategory/key"), t.status);
  t.priority = text_at(fields, "/priority/name");
  // Without the check for an empty id, an account that has none would match issues whose assignee
  // id also reads as empty.
  t.mine = !client.account.me.empty() && client.account.me == text_at(fields, "/assignee/accountId");
  if (ids.sprint) {
    // The field holds a list, as an issue can have been in several sprints. The first one whose
    // state is "active" is taken; with only closed or future ones the ticket counts as outside a
    // sprint.
    const Json* sprints = fields.is_object() ? find_member(fields, *ids.sprint) : nullptr;
    if (sprints && sprints->is_array()) {
      for (const Json& s : *sprints) {
        if (text_at(s, "/state") == "active" && json_at(s, "/state")->is_string()) {
          t.sprint = true;
          t.sprint_name = opt_text_at(s, "/name");
          break;
        }
      }
    }
  }
  t.assignee = opt_text_at(fields, "/assignee/displayName");
  // For "ABC-12" the dash is at 3, which gives "ABC". Without a dash, find returns npos and the
  // whole key is used.
  t.project = t.key.substr(0, t.key.find('-'));
  t.updated = parse_rfc3339(text_at(fields, "/updated")).value_or(0);
  return t;
}

// The site's sprint and acceptance-criteria field ids (cached per account); never fails.
JiraFieldIds find_custom_fields(const TrackerClient& client) {
  {
    // The lock is held for the lookup alone and released before the request below. Two threads may
    // therefore both miss and ask the site; the later one simply overwrites the entry.
    auto state = lock_trackers();
    if (auto it = state->field_cache.find(client.account.id); it != state->field_cache.end()) return it->second;
  }
  auto answer = get_json(client, client.account.url + "/rest/api/3/field");
  // A failed request is not cached, so the next call tries again. Until then tickets are read
  // without sprint and criteria fields.
  if (!answer) return {};
  JiraFieldIds ids;
  if (answer->is_array()) {
    for (const Json& f : *answer) {
      // The schema type is tried first because it does not depend on the field's display name,
      // which a site can change.
      if (text_at(f, "/schema/custom") == "com.pyxis.greenhopper.jira:gh-sprint") {
        ids.sprint = opt_text_at(f, "/id");
        break;
      }
    }
    // Falls back to the name, and only for custom fields, when no id was found by schema type.
    if (!ids.sprint) {
      for (const Json& f : *answer) {
        const Json* custom = json_at(f, "/custom");
        if (text_at(f, "/name") == "Sprint" && custom && custom->is_boolean() && custom->get<bool>()) {
          ids.sprint = opt_text_at(f, "/id");
          break;
        }
      }
    }
    // A case-insensitive part of the name is enough, so "Acceptance Criteria (QA)" matches too.
    // The first match ends the search.
    for (const Json& f : *answer) {
      const Json* custom = json_at(f, "/custom");
      if (custom && custom->is_boolean() && custom->get<bool>() &&
          to_lower(text_at(f, "/name")).find("acceptance criteria") != std::string::npos) {
        ids.criteria = opt_text_at(f, "/id");
        break;
      }
    }
  }
  lock_trackers()->field_cache[client.account.id] = ids;
  return ids;
}

// Builds a JQL string literal: the text a"b\c becomes "a\"b\\c". Working through the input once
// keeps the added backslashes from being escaped again, and an unescaped quote would end the
// literal early.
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

class JiraProvider final : public TrackerProvider {
 public:
  std::string_view kind() const override { return "jira"; }
  std::string_view display_name() const override { return "Jira"; }
  std::string request_user(const Account& account) const override { return account.email; }
  std::optional<std::string> ticket_key(std::string_view text) const override { return jira_key(text); }

  std::expected<Account, std::string> connect(std::string_view site, std::string_view email,
                                              const std::string& token) const override {
    // The typed values are checked before anything is sent. The account is then read before the
    // projects, so a rejected token or a wrong site gets its own message.
    auto jira = jira_site(site);
    if (!jira) return std::unexpected(fmt::format("Use your Jira site, like your-team.{}", kJiraCloudDomain));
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
    auto projects = list_projects(url, user, token);
    if (!projects) return std::unexpected(http_error_text(projects.error(), "Jira"));
    Account account;
    // Built from the site alone, so two emails on one site give the same id. find_custom_fields
    // uses this id as its cache key.
    account.id = "jira:" + *jira;
    account.kind = "jira";
    account.site = *jira;
    account.url = url;
    account.email = string_or(*me, "emailAddress", user, true);
    account.name = string_or(*me, "displayName", "");
    // read_ticket compares this id with the assignee's to tell which tickets are the user's own.
    account.me = string_or(*me, "accountId", "");
    account.projects = std::move(*projects);
    return account;
  }

  std::expected<std::string, TrackerError> test(const TrackerClient& client) const override {
    // Asks the same endpoint as connect(), so it tests the stored credentials and not just whether
    // the site can be reached.
    auto answer = get_json(client, client.account.url + "/rest/api/3/myself");
    if (!answer) return std::unexpected(answer.error());
    return fmt::format("Jira answers \u00b7 signed in as **{}** ({})", string_or(*answer, "displayName", "you"),
                       string_or(*answer, "emailAddress", client.account.email, true));
  }

  std::expected<std::vector<Project>, TrackerError> projects(const TrackerClient& client) const override {
    return list_projects(client.account.url, client.user, client.token);
  }

  std::expected<std::vector<StatusChoice>, TrackerError> statuses(const TrackerClient& client,
                                                                  const std::string& key) const override {
    auto current = issue_status(client, key);
    if (!current) return std::unexpected(current.error());
    auto ways = transitions(client, key);
    if (!ways) return std::unexpected(ways.error());
    // The current status leads the list, since no transition has to lead back to it. Several
    // transitions may reach one status, so names are compared without case and the first is kept:
    // from "To Do", the targets "In Progress", "IN PROGRESS" and "Done" give three choices.
    std::vector<StatusChoice> list{{current->first, current->second}};
    std::vector<std::string> seen{ascii_lower(current->first)};
    for (const Transition& t : *ways) {
      std::string folded = ascii_lower(t.name);
      if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
      seen.push_back(folded);
      list.push_back({t.name, t.category});
    }
    return list;
  }

  MoveOutcome move(const TrackerClient& client, const std::string& key, const MoveTarget& target,
                   const std::optional<std::string>& only_from) const override {
    auto current = issue_status(client, key);
    if (!current) return failed(current.error());
    auto [name, category] = *current;
    // With only_from set to "open", an issue already in "review" is left alone. Both this case and
    // a ticket already at its target end before the transitions are requested, and report the
    // status just read.
    if ((only_from && *only_from != category) || at_target(target, name, category)) {
      return MoveOutcome{MoveOutcome::Kind::Unchanged, name, category, {}};
    }
    auto ways = transitions(client, key);
    if (!ways) return failed(ways.error());
    // Points into ways, which must stay alive and unmodified until the outcome is built.
    const Transition* chosen = nullptr;
    if (target.by == MoveTarget::By::Name) {
      for (const Transition& t : *ways) {
        if (same_status_name(t.name, target.value)) {
          chosen = &t;
          break;
        }
      }
    } else if (target.value == "active") {
      // The last in-progress transition whose name says "progress", else the last one at all.
      const Transition* last_active = nullptr;
      // Runs to the end on purpose, so later matches replace earlier ones. With the active targets
      // "In Progress" and then "Blocked", last_active ends at "Blocked" but chosen stays at "In
      // Progress".
      for (const Transition& t : *ways) {
        if (t.category != "active") continue;
        last_active = &t;
        if (to_lower(t.name).find("progress") != std::string::npos) chosen = &t;
      }
      if (!chosen) chosen = last_active;
    } else {
      // For every other category the first transition in Jira's order wins.
      for (const Transition& t : *ways) {
        if (t.category == target.value) {
          chosen = &t;
          break;
        }
      }
    }
    if (!chosen) return failed(TrackerError::other(workflow_error(name, target)));
    // jira_key can be dereferenced here because issue_status has already refused a malformed key.
    // Jira takes the id of the transition, not the name of the status it leads to.
    auto sent = send_json_body(client, "POST",
                               fmt::format("{}/rest/api/3/issue/{}/transitions", client.account.url, *jira_key(key)),
                               "application/json", Json{{"transition", {{"id", chosen->id}}}});
    if (!sent) return failed(sent.error());
    // Reports where the transition leads according to the list read earlier; the issue is not read
    // again.
    return MoveOutcome{MoveOutcome::Kind::Moved, chosen->name, chosen->category, {}};
  }

  std::expected<void, TrackerError> post_comment(const TrackerClient& client, const std::string& key,
                                                 const std::string& markdown) const override {
    // The key goes into the request's path, so only a well-formed Jira key is sent.
    auto checked = checked_key(key);
    if (!checked) return std::unexpected(checked.error());
    // Version 3 of the API takes comment bodies as Atlassian Document Format, hence the conversion
    // from Markdown.
    auto sent = send_json_body(client, "POST", fmt::format("{}/rest/api/3/issue/{}/comment", client.account.url, *checked),
                               "application/json", Json{{"body", markdown_to_adf(markdown)}});
    if (!sent) return std::unexpected(sent.error());
    return {};
  }

  std::expected<Ticket, TrackerError> fetch(const TrackerClient& client, const std::string& key) const override {
    JiraFieldIds ids = find_custom_fields(client);
    std::string list = "summary,status,issuetype,priority,assignee,updated,description,comment,attachment";
    // Jira returns only the fields asked for, so the site's own ids must be added before the
    // request is built.
    if (ids.sprint) list += "," + *ids.sprint;
    if (ids.criteria) list += "," + *ids.criteria;
    OutgoingRequest request;
    request.url = fmt::format("{}/rest/api/3/issue/{}?fields={}", client.account.url, key, list);
    // A description nested past the readers' depth still shows what lies above that depth.
    auto answer = send_document_json(authed(std::move(request), client));
    if (!answer) return std::unexpected(answer.error());
    Ticket t = read_ticket(client, *answer, ids);
    const Json empty = Json::object();
    const Json* fields_ptr = json_at(*answer, "/fields");
    const Json& fields = fields_ptr && fields_ptr->is_object() ? *fields_ptr : empty;
    const Json* desc = find_member(fields, "description");
    // Criteria found in the description are set first. The dedicated field below replaces them
    // only if it yields at least one item, so an empty field doesn't erase them.
    std::tie(t.description, t.criteria) = split_criteria(adf_field_text(desc ? *desc : Json(nullptr)));
    if (ids.criteria) {
      if (const Json* c = find_member(fields, *ids.criteria); c && !c->is_null()) {
        auto items = parse_criteria_lines(adf_field_text(*c));
        if (!items.empty()) t.criteria = std::move(items);
      }
    }
    if (const Json* attachments = find_member(fields, "attachment"); attachments && attachments->is_array()) {
      for (const Json& a : *attachments) {
        if (auto image = read_image(a)) t.images.push_back(std::move(*image));
      }
    }
    std::vector<TicketComment> comments;
    if (const Json* list_json = json_at(fields, "/comment/comments"); list_json && list_json->is_array()) {
      for (const Json& c : *list_json) {
        if (auto comment = read_comment(c)) comments.push_back(std::move(*comment));
      }
    }
    comments = oldest_first(std::move(comments));
    // Relies on the sorting just above: cutting from the front keeps the newest 20. Of 25
    // comments, the 5 oldest go.
    if (comments.size() > 20) comments.erase(comments.begin(), comments.end() - 20);
    t.comments = std::move(comments);
    // Marks a ticket that has its description, comments and images; tickets from list() don't get
    // this mark here.
    t.full = true;
    return t;
  }

  std::expected<TicketList, TrackerError> list(const TrackerClient& client, const std::string& project, bool mine,
                                               bool sprint) const override {
    JiraFieldIds ids = find_custom_fields(client);
    Json fields = Json::array({"summary", "status", "issuetype", "priority", "assignee", "updated"});
    if (ids.sprint) fields.push_back(*ids.sprint);
    // The sprint filter is dropped on a site without a sprint field. list.sprints tells the caller
    // whether the field exists.
    std::string jql = jira_list_query(project, mine, sprint && ids.sprint);
    auto search = [&](const std::string& query, Json wanted) {
      return send_json_body(client, "POST", client.account.url + "/rest/api/3/search/jql", "application/json",
                            Json{{"jql", query}, {"maxResults", kMaxTickets}, {"fields", std::move(wanted)}});
    };
    auto answer = search(jql, fields);
    if (!answer) return std::unexpected(answer.error());
    TicketList list;
    list.sprints = ids.sprint.has_value();
    if (const Json* issues = answer->is_object() ? find_member(*answer, "issues") : nullptr;
        issues && issues->is_array()) {
      for (const Json& issue : *issues) list.tickets.push_back(read_ticket(client, issue, ids));
    }
    // With no tickets there is nothing to mark, so the second search is skipped.
    if (list.tickets.empty()) return list;
    // Repeats the query, narrowed to issues with a pull request. Only the keys are used, so a
    // single small field is requested.
    auto with_prs = search(jira_pr_query(jql), Json::array({"summary"}));
    if (!with_prs) {
      log_line(fmt::format("trackers: Jira can't tell which tickets have a pull request: {}",
                           http_error_text(with_prs.error(), "Jira")));
      // The tickets themselves were read, so a failure of the second search is only logged and the
      // list returned without pull request marks.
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
      // 1 stands for "at least one": the search tells whether there are pull requests, not how
      // many.
      if (keys.contains(t.key)) t.pull_requests = 1;
    }
    return list;
  }
};

}  // namespace

const TrackerProvider& jira_provider() {
  // Built on the first call, once even if threads race for it, and alive until the program exits,
  // so callers may keep the reference.
  static const JiraProvider provider;
  return provider;
}

// The order of the tests matters. Jira's "done" and "new" settle the matter whatever the name
// says. Its "indeterminate" covers all work under way, so review names have to be picked out
// before it becomes "active". An unknown or empty key leaves the decision to the name.
std::string jira_category(std::string_view key, std::string_view name) {
  if (key == "done") return "done";
  if (key == "new") return "open";
  if (is_review_name(name)) return "review";
  if (key == "indeterminate") return "active";
  return category_by_name(name);
}

// Splits at the first dash, so " ab_1-42 " gives "AB_1-42", while "AB-1-2" fails on the dash in
// its number and "1AB-2" on its leading digit. An accepted key holds just letters, digits,
// underscores and one dash, so it can go into a request path without escaping.
std::optional<std::string> jira_key(std::string_view text) {
  std::string_view t = trim(text);
  auto dash = t.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view project = t.substr(0, dash), number = t.substr(dash + 1);
  if (project.empty() || number.empty() || !ascii_letter(project.front())) return std::nullopt;
  for (char c : project) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return std::nullopt;
  }
  for (char c : number) {
    if (!ascii_digit(c)) return std::nullopt;
  }
  std::string key(t);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::optional<Transition> read_transition(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* id = find_member(element, "id");
  const Json* to = find_member(element, "to");
  const Json* name = to && to->is_object() ? find_member(*to, "name") : nullptr;
  // Without an id the transition can't be posted, and without a target name it can't be offered or
  // matched, so such an entry is skipped.
  if (!id || !id->is_string() || !name || !name->is_string()) return std::nullopt;
  std::string to_name = name->get<std::string>();
  // The name is that of the status reached, not of the transition: "Start work" leading to "In
  // Progress" is stored as "In Progress".
  return Transition{id->get<std::string>(), to_name, jira_category(text_at(element, "/to/statusCategory/key"), to_name)};
}

std::string jira_list_query(const std::string& project, bool mine, bool sprint) {
  std::string jql = fmt::format("project = {} AND statusCategory != Done", jql_quote(project));
  if (mine) jql += " AND assignee = currentUser()";
  if (sprint) jql += " AND sprint in openSprints()";
  // The sort clause has to stay last and keep this spelling, because jira_pr_query looks for "
  // ORDER BY " to find where conditions end.
  return jql + " ORDER BY priority DESC, updated DESC";
}

// JQL allows no condition after the sort clause, so the new one goes in front of it: "A ORDER BY
// B" becomes "A AND development[pullrequests].all > 0 ORDER BY B".
std::string jira_pr_query(std::string_view jql) {
  std::size_t order = jql.find(" ORDER BY ");
  if (order == std::string_view::npos) return fmt::format("{} AND development[pullrequests].all > 0", jql);
  // " ORDER BY " is 10 characters long with its spaces; skipping them leaves just the sort fields.
  return fmt::format("{} AND development[pullrequests].all > 0 ORDER BY {}", jql.substr(0, order),
                     jql.substr(order + 10));
}

}  // namespace hk::trackers
