#include "trackers/ticket_detail.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/adf_markdown.h"
#include "trackers/html_markdown.h"
#include "trackers/status_rules.h"
#include "trackers/ticket_status.h"

namespace hk {
namespace {

// The value at a JSON pointer that goes through objects only; null when absent.
const Json* json_at(const Json& value, std::string_view pointer) {
  const Json* at = &value;
  std::size_t pos = 1;
  while (pos <= pointer.size() && !pointer.empty()) {
    std::size_t next = pointer.find('/', pos);
    std::string_view token = pointer.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    if (!at->is_object()) return nullptr;
    at = find_member(*at, token);
    if (!at) return nullptr;
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return at;
}

std::string text_at(const Json& value, std::string_view pointer) {
  const Json* at = json_at(value, pointer);
  return at && at->is_string() ? at->get<std::string>() : std::string();
}

std::optional<std::string> opt_text_at(const Json& value, std::string_view pointer) {
  const Json* at = json_at(value, pointer);
  if (at && at->is_string()) return at->get<std::string>();
  return std::nullopt;
}

std::optional<std::uint64_t> count_at(const Json& value, std::string_view pointer) {
  const Json* at = json_at(value, pointer);
  if (!at) return std::nullopt;
  if (at->is_number_unsigned()) return at->get<std::uint64_t>();
  if (at->is_number_integer() && at->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(at->get<std::int64_t>());
  return std::nullopt;
}

// A member of the work item's fields object, by its plain name (names hold dots).
const Json* item_field(const Json& item, std::string_view name) {
  const Json* fields = item.is_object() ? find_member(item, "fields") : nullptr;
  if (!fields || !fields->is_object()) return nullptr;
  return find_member(*fields, name);
}

std::string item_text(const Json& item, std::string_view name) {
  const Json* v = item_field(item, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::optional<std::int64_t> read_int(std::string_view s, bool allow_minus) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
  } else if (s.starts_with('-') && !allow_minus) {
    return std::nullopt;
  }
  if (s.empty() || s == "-") return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::vector<TicketComment> oldest_first(std::vector<TicketComment> comments) {
  std::stable_sort(comments.begin(), comments.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return comments;
}

}  // namespace

void write_ticket(const Ticket& ticket, std::string& out) { out += to_compact(write_record(ticket)); }

std::string type_class(std::string_view type_name) {
  std::string lower = to_lower(type_name);
  auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
  if (has("bug") || has("defect") || has("incident")) return "bug";
  if (has("story") || has("requirement") || has("feature") || has("product backlog") || has("epic")) return "story";
  return "task";
}

std::string_view take_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

std::optional<std::int64_t> parse_iso_time(std::string_view text) {
  std::string_view t = trim(text);
  std::size_t tpos = t.find('T');
  if (tpos == std::string_view::npos) return std::nullopt;
  auto date = split(t.substr(0, tpos), '-');
  if (date.size() < 3) return std::nullopt;
  auto year = read_int(date[0], false), month = read_int(date[1], false), day = read_int(date[2], false);
  if (!year || !month || !day) return std::nullopt;
  std::string_view time = t.substr(tpos + 1);
  if (time.size() < 8) return std::nullopt;
  auto hour = read_int(time.substr(0, 2), true), minute = read_int(time.substr(3, 2), true),
       second = read_int(time.substr(6, 2), true);
  if (!hour || !minute || !second) return std::nullopt;
  std::string_view rest = time.substr(8);
  std::int64_t ms = 0;
  if (rest.starts_with('.')) {
    std::string_view digits = take_digits(rest.substr(1));
    std::string three(digits.substr(0, 3));
    three.resize(3, '0');
    ms = (three[0] - '0') * 100 + (three[1] - '0') * 10 + (three[2] - '0');
    rest = rest.substr(1 + digits.size());
  }
  std::int64_t offset = 0;
  if (!rest.empty() && rest != "Z" && rest != "z") {
    if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
    std::string digits;
    for (char c : rest.substr(1)) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.size() != 4) return std::nullopt;
    std::int64_t minutes = ((digits[0] - '0') * 10 + (digits[1] - '0')) * 60 + (digits[2] - '0') * 10 + (digits[3] - '0');
    offset = rest[0] == '+' ? -minutes * 60000 : minutes * 60000;
  }
  // Wrapping arithmetic: absurd years give some value rather than undefined behaviour.
  auto wrap = [](std::int64_t a, std::int64_t b, char op) {
    std::uint64_t ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
    return static_cast<std::int64_t>(op == '*' ? ua * ub : ua + ub);
  };
  std::int64_t days = days_from_civil(*year % 1000000000, *month % 1000000000, *day % 1000000000);
  std::int64_t secs = wrap(wrap(*hour % 1000, 3600, '*'), wrap(*minute % 1000 * 60, *second % 1000, '+'), '+');
  return wrap(wrap(wrap(days, 86400000, '*'), wrap(secs, 1000, '*'), '+'), wrap(ms, offset, '+'), '+');
}

std::vector<std::string> parse_criteria_lines(std::string_view text) {
  static constexpr std::string_view kPrefixes[] = {"- [ ] ", "- [x] ", "- [X] ", "* [ ] ", "* [x] ",
                                                   "- ",     "* ",     "\u2022 ", "+ "};
  std::vector<std::string> out;
  for (std::string_view line : text_lines(text)) {
    std::string_view t = trim(line);
    for (std::string_view p : kPrefixes) {
      if (t.starts_with(p)) {
        t.remove_prefix(p.size());
        break;
      }
    }
    std::string_view digits = take_digits(t);
    if (!digits.empty() && (t.substr(digits.size(), 2) == ". " || t.substr(digits.size(), 2) == ") ")) {
      t.remove_prefix(digits.size() + 2);
    }
    t = trim(t);
    if (t.empty() || t.starts_with('#') || t.starts_with("```") || label_key(t) == "acceptance criteria") continue;
    out.push_back(truncate_chars(t, 300));
    if (out.size() == 30) break;
  }
  return out;
}

std::pair<std::string, std::vector<std::string>> split_criteria(std::string_view markdown) {
  auto lines = text_lines(markdown);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string key = label_key(lines[i]);
    if (key != "acceptance criteria" && key != "acceptance criterias" && key != "ac") continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !trim(lines[end]).starts_with('#')) ++end;
    std::string section, rest;
    for (std::size_t j = i + 1; j < end; ++j) {
      if (j > i + 1) section += '\n';
      section += lines[j];
    }
    bool first = true;
    auto add = [&](std::string_view line) {
      if (!first) rest += '\n';
      first = false;
      rest += line;
    };
    for (std::size_t j = 0; j < i; ++j) add(lines[j]);
    for (std::size_t j = end; j < lines.size(); ++j) add(lines[j]);
    return {tidy_markdown(rest), parse_criteria_lines(section)};
  }
  return {std::string(markdown), {}};
}

std::optional<TicketComment> jira_comment(const Json& comment) {
  TicketComment c;
  c.id = text_at(comment, "/id");
  c.who = opt_text_at(comment, "/author/displayName").value_or("Someone");
  const Json* body = json_at(comment, "/body");
  c.text = adf_field_text(body ? *body : Json(nullptr));
  c.at = parse_iso_time(text_at(comment, "/created")).value_or(0);
  if (c.text.empty()) return std::nullopt;
  return c;
}

std::optional<TicketComment> ado_comment(const Json& comment) {
  TicketComment c;
  if (auto id = count_at(comment, "/id")) c.id = std::to_string(*id);
  c.who = opt_text_at(comment, "/createdBy/displayName").value_or("Someone");
  c.text = html_to_markdown(text_at(comment, "/text"));
  c.at = parse_iso_time(text_at(comment, "/createdDate")).value_or(0);
  if (c.text.empty()) return std::nullopt;
  return c;
}

std::optional<TicketImage> jira_image(const Json& attachment) {
  auto mime = opt_text_at(attachment, "/mimeType");
  auto name = opt_text_at(attachment, "/filename");
  auto url = opt_text_at(attachment, "/content");
  if (!mime || mime->size() <= 5 || !mime->starts_with("image/") || !name || !url) return std::nullopt;
  return TicketImage{*name, *url, *mime, count_at(attachment, "/size").value_or(0)};
}

std::optional<TicketImage> ado_image(const Json& relation) {
  if (text_at(relation, "/rel") != "AttachedFile") return std::nullopt;
  auto name = opt_text_at(relation, "/attributes/name");
  if (!name) return std::nullopt;
  std::string lower = to_lower(*name);
  bool picture = false;
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"}) picture = picture || lower.ends_with(ext);
  std::string url = text_at(relation, "/url");
  if (!picture || url.empty()) return std::nullopt;
  return TicketImage{*name, url, "", count_at(relation, "/attributes/resourceSize").value_or(0)};
}

Ticket jira_ticket(const TrackerClient& client, const Json& issue, const JiraFieldIds& ids) {
  Ticket t;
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
  t.cat = jira_category(text_at(fields, "/status/statusCategory/key"), t.status);
  t.priority = text_at(fields, "/priority/name");
  t.mine = !client.account.me.empty() && client.account.me == text_at(fields, "/assignee/accountId");
  if (ids.sprint) {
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
  t.project = t.key.substr(0, t.key.find('-'));
  t.updated = parse_iso_time(text_at(fields, "/updated")).value_or(0);
  return t;
}

Ticket ado_ticket(const TrackerClient& client, const Json& item, const std::optional<std::string>& sprint) {
  Ticket t;
  std::uint64_t number = count_at(item, "/id").value_or(0);
  t.account = client.account.id;
  t.kind = "ado";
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
    t.mine = !client.account.me.empty() && client.account.me == text_at(*to, "/id");
    t.assignee = opt_text_at(*to, "/displayName");
  }
  std::string path = item_text(item, "System.IterationPath");
  if (sprint && path == *sprint) {
    t.sprint = true;
    std::size_t slash = path.rfind('\\');
    t.sprint_name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  t.updated = parse_iso_time(item_text(item, "System.ChangedDate")).value_or(0);
  if (const Json* relations = item.is_object() ? find_member(item, "relations") : nullptr;
      relations && relations->is_array()) {
    std::uint64_t prs = 0;
    for (const Json& r : *relations) {
      if (text_at(r, "/rel") == "ArtifactLink" &&
          ascii_lowered(text_at(r, "/url")).starts_with("vstfs:///git/pullrequestid/")) {
        ++prs;
      }
    }
    t.prs = static_cast<std::uint32_t>(std::min<std::uint64_t>(prs, UINT32_MAX));
  }
  return t;
}

JiraFieldIds find_custom_fields(const TrackerClient& client) {
  {
    auto state = lock_trackers();
    if (auto it = state->field_cache.find(client.account.id); it != state->field_cache.end()) return it->second;
  }
  OutgoingRequest request;
  request.url = client.account.url + "/rest/api/3/field";
  auto answer = send_json(authed(std::move(request), client));
  if (!answer) return {};
  JiraFieldIds ids;
  if (answer->is_array()) {
    for (const Json& f : *answer) {
      if (text_at(f, "/schema/custom") == "com.pyxis.greenhopper.jira:gh-sprint") {
        ids.sprint = opt_text_at(f, "/id");
        break;
      }
    }
    if (!ids.sprint) {
      for (const Json& f : *answer) {
        const Json* custom = json_at(f, "/custom");
        if (text_at(f, "/name") == "Sprint" && custom && custom->is_boolean() && custom->get<bool>()) {
          ids.sprint = opt_text_at(f, "/id");
          break;
        }
      }
    }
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

std::optional<std::pair<std::string, std::string>> current_sprint(const TrackerClient& client,
                                                                  const std::string& project) {
  OutgoingRequest request;
  request.url = fmt::format("{}/{}/_apis/work/teamsettings/iterations?$timeframe=current&api-version=7.1",
                            client.account.url, encode_path_segment(project));
  auto answer = send_json(authed(std::move(request), client));
  if (!answer) return std::nullopt;
  const Json* value = json_at(*answer, "/value");
  if (!value || !value->is_array() || value->empty()) return std::nullopt;
  auto path = opt_text_at((*value)[0], "/path");
  if (!path) return std::nullopt;
  return std::pair{*path, text_at((*value)[0], "/name")};
}

void refresh_links(const std::vector<Ticket>& tickets) {
  bool changed = false;
  {
    auto state = lock_trackers();
    for (auto& entry : state->links.links) {
      // A named reference: clang before 16 cannot capture a structured binding in the lambda.
      auto& link = entry.second;
      auto it = std::find_if(tickets.begin(), tickets.end(),
                             [&](const Ticket& t) { return t.account == link.account && t.key == link.key; });
      if (it == tickets.end()) continue;
      if (link.status == it->status && link.cat == it->cat && link.title == it->title) continue;
      link.status = it->status;
      link.cat = it->cat;
      link.title = it->title;
      changed = true;
    }
  }
  if (changed) save_trackers();
}

namespace {

std::expected<Ticket, TrackerError> fetch_jira(const TrackerClient& client, const std::string& key) {
  JiraFieldIds ids = find_custom_fields(client);
  std::string list = "summary,status,issuetype,priority,assignee,updated,description,comment,attachment";
  if (ids.sprint) list += "," + *ids.sprint;
  if (ids.criteria) list += "," + *ids.criteria;
  OutgoingRequest request;
  request.url = fmt::format("{}/rest/api/3/issue/{}?fields={}", client.account.url, key, list);
  // A description nested past the readers' depth still shows what lies above that depth.
  auto answer = send_document_json(authed(std::move(request), client));
  if (!answer) return std::unexpected(answer.error());
  Ticket t = jira_ticket(client, *answer, ids);
  const Json empty = Json::object();
  const Json* fields_ptr = json_at(*answer, "/fields");
  const Json& fields = fields_ptr && fields_ptr->is_object() ? *fields_ptr : empty;
  const Json* desc = find_member(fields, "description");
  std::tie(t.description, t.criteria) = split_criteria(adf_field_text(desc ? *desc : Json(nullptr)));
  if (ids.criteria) {
    if (const Json* c = find_member(fields, *ids.criteria); c && !c->is_null()) {
      auto items = parse_criteria_lines(adf_field_text(*c));
      if (!items.empty()) t.criteria = std::move(items);
    }
  }
  if (const Json* attachments = find_member(fields, "attachment"); attachments && attachments->is_array()) {
    for (const Json& a : *attachments) {
      if (auto image = jira_image(a)) t.images.push_back(std::move(*image));
    }
  }
  std::vector<TicketComment> comments;
  if (const Json* list_json = json_at(fields, "/comment/comments"); list_json && list_json->is_array()) {
    for (const Json& c : *list_json) {
      if (auto comment = jira_comment(c)) comments.push_back(std::move(*comment));
    }
  }
  comments = oldest_first(std::move(comments));
  if (comments.size() > 20) comments.erase(comments.begin(), comments.end() - 20);
  t.comments = std::move(comments);
  t.full = true;
  return t;
}

std::expected<Ticket, TrackerError> fetch_ado(const TrackerClient& client, const std::string& number) {
  OutgoingRequest request;
  request.url = fmt::format("{}/_apis/wit/workitems/{}?$expand=all&api-version=7.1", client.account.url, number);
  auto answer = send_json(authed(std::move(request), client));
  if (!answer) return std::unexpected(answer.error());
  std::string project = item_text(*answer, "System.TeamProject");
  auto sprint = current_sprint(client, project);
  Ticket t = ado_ticket(client, *answer, sprint ? std::optional(sprint->first) : std::nullopt);
  std::string text;
  const Json* repro = item_field(*answer, "Microsoft.VSTS.TCM.ReproSteps");
  std::string repro_md = t.type == "bug" && repro && repro->is_string() ? html_to_markdown(repro->get<std::string>()) : "";
  if (!repro_md.empty()) {
    text = std::move(repro_md);
    t.desc_label = "Repro steps";
  } else if (const Json* d = item_field(*answer, "System.Description"); d && d->is_string()) {
    text = html_to_markdown(d->get<std::string>());
  }
  std::tie(t.description, t.criteria) = split_criteria(text);
  if (const Json* ac = item_field(*answer, "Microsoft.VSTS.Common.AcceptanceCriteria"); ac && ac->is_string()) {
    auto items = parse_criteria_lines(html_to_markdown(ac->get<std::string>()));
    if (!items.empty()) t.criteria = std::move(items);
  }
  if (const Json* relations = find_member(*answer, "relations"); relations && relations->is_array()) {
    for (const Json& r : *relations) {
      if (auto image = ado_image(r)) t.images.push_back(std::move(*image));
    }
  }
  OutgoingRequest comments_request;
  comments_request.url =
      fmt::format("{}/{}/_apis/wit/workItems/{}/comments?$top=20&order=desc&api-version=7.1-preview.4",
                  client.account.url, encode_path_segment(project), number);
  if (auto comments = send_json(authed(std::move(comments_request), client))) {
    std::vector<TicketComment> list;
    if (const Json* items = json_at(*comments, "/comments"); items && items->is_array()) {
      for (const Json& c : *items) {
        if (auto comment = ado_comment(c)) list.push_back(std::move(*comment));
      }
    }
    t.comments = oldest_first(std::move(list));
  }
  t.cat = ado_state_category(ado_type_states(client, project, t.type_label), t.status);
  t.full = true;
  return t;
}

}  // namespace

std::expected<Ticket, std::string> fetch_ticket(const std::string& account_id, const std::string& key) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  const std::string label = client->account.kind == "ado" ? "Azure DevOps" : "Jira";
  auto normalized = ado_mention(client->account.kind, key);
  if (!normalized) return std::unexpected(fmt::format("{} is not a {} key", key, label));
  auto ticket = client->account.kind == "jira" ? fetch_jira(*client, *normalized) : fetch_ado(*client, *normalized);
  if (!ticket) {
    if (ticket.error().kind == TrackerError::Kind::NotFound) {
      return std::unexpected(fmt::format("{} was not found in {}", key, label));
    }
    return std::unexpected(request_error_text(client->account, ticket.error()));
  }
  clear_account_error(account_id);
  refresh_links({*ticket});
  return std::move(*ticket);
}

}  // namespace hk
