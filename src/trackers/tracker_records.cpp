#include "trackers/tracker_records.h"

#include <fmt/format.h>

namespace hk {
namespace {

using Error = std::optional<std::string>;

Error read_project(const Json& v, Project& out) {
  RecordReader r(v, "Project");
  r.opt("key", out.key).opt("name", out.name);
  return r.error();
}

Error read_account(const Json& v, Account& out) {
  Json projects = Json::array();
  RecordReader r(v, "Account");
  r.opt("id", out.id).opt("kind", out.kind).opt("site", out.site).opt("url", out.url).opt("email", out.email);
  r.opt("name", out.name).opt("me", out.me).opt("projects", projects);
  if (auto err = r.error()) return err;
  if (!projects.is_array()) return "invalid type: " + describe_json(projects) + ", expected a sequence";
  for (const auto& item : projects) {
    Project p;
    if (auto err = read_project(item, p)) return err;
    out.projects.push_back(std::move(p));
  }
  return std::nullopt;
}

Error read_folder(const Json& v, Folder& out) {
  RecordReader r(v, "Folder");
  r.opt("account", out.account).opt("project", out.project);
  return r.error();
}

Error read_rules(const Json& v, Rules& out) {
  RecordReader r(v, "Rules");
  r.opt("start", out.start).opt("commit", out.commit).opt("comments", out.comments).opt("plan", out.plan);
  return r.error();
}

Error read_patterns(const Json& v, Patterns& out) {
  RecordReader r(v, "Patterns");
  r.opt("branch", out.branch).opt("commit", out.commit);
  return r.error();
}

Error read_link(const Json& v, Link& out) {
  RecordReader r(v, "Link");
  r.opt("at", out.at).opt("auto", out.auto_linked).opt("added", out.added).opt("posted", out.posted);
  r.opt("account", out.account).opt("key", out.key).opt("url", out.url).opt("title", out.title);
  r.opt("status", out.status).opt("cat", out.cat).opt("type", out.type).opt("typeLabel", out.type_label);
  return r.error();
}

Error read_event(const Json& v, Event& out) {
  RecordReader r(v, "Event");
  r.opt("k", out.k).opt("h", out.h).opt("at", out.at);
  return r.error();
}

Error read_brief(const Json& v, Brief& out) {
  RecordReader r(v, "Brief");
  r.opt("summary", out.summary).opt("todo", out.todo).opt("test", out.test).opt("at", out.at).opt("by", out.by);
  return r.error();
}

Error expect_object(const Json& v, std::string_view what) {
  if (v.is_object()) return std::nullopt;
  return fmt::format("invalid type: {}, expected {}", describe_json(v), what);
}

Error expect_array(const Json& v) {
  if (v.is_array()) return std::nullopt;
  return "invalid type: " + describe_json(v) + ", expected a sequence";
}

// Reads a JSON object used as a map; a repeated key keeps its last value.
template <class T, class ReadFn>
Error read_map(const Json& v, std::map<std::string, T>& out, std::string_view what, ReadFn read) {
  if (auto err = expect_object(v, what)) return err;
  for (auto it = v.begin(); it != v.end(); ++it) {
    T value{};
    if (auto err = read(it.value(), value)) return err;
    out[it.key()] = std::move(value);
  }
  return std::nullopt;
}

}  // namespace

Patterns default_patterns() { return Patterns{}; }

std::expected<TrackersFile, std::string> parse_trackers_file(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  TrackersFile file;
  Json ignored;
  RecordReader r(root, "TrackersFile");
  r.opt("accounts", ignored).opt("folders", ignored).opt("rules", ignored).opt("patterns", ignored);
  if (auto err = r.error()) return std::unexpected(*err);
  if (const Json* accounts = find_member(root, "accounts")) {
    if (auto err = expect_array(*accounts)) return std::unexpected(*err);
    for (const auto& item : *accounts) {
      Account a;
      if (auto err = read_account(item, a)) return std::unexpected(*err);
      file.accounts.push_back(std::move(a));
    }
  }
  if (const Json* folders = find_member(root, "folders")) {
    if (auto err = read_map(*folders, file.folders, "a map", read_folder)) return std::unexpected(*err);
  }
  if (const Json* rules = find_member(root, "rules")) {
    if (auto err = read_rules(*rules, file.rules)) return std::unexpected(*err);
  }
  if (const Json* patterns = find_member(root, "patterns")) {
    if (auto err = read_patterns(*patterns, file.patterns)) return std::unexpected(*err);
  }
  return file;
}

std::expected<Links, std::string> parse_links_file(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  Links links;
  Json ignored;
  RecordReader r(root, "Links");
  r.opt("links", ignored).opt("events", ignored).opt("unlinked", links.unlinked).opt("briefs", ignored);
  if (auto err = r.error()) return std::unexpected(*err);
  if (const Json* map = find_member(root, "links")) {
    if (auto err = read_map(*map, links.links, "a map", read_link)) return std::unexpected(*err);
  }
  if (const Json* map = find_member(root, "events")) {
    auto read_events = [](const Json& v, std::vector<Event>& out) -> Error {
      if (auto err = expect_array(v)) return err;
      for (const auto& item : v) {
        Event e;
        if (auto err = read_event(item, e)) return err;
        out.push_back(std::move(e));
      }
      return std::nullopt;
    };
    if (auto err = read_map(*map, links.events, "a map", read_events)) return std::unexpected(*err);
  }
  if (const Json* map = find_member(root, "briefs")) {
    if (auto err = read_map(*map, links.briefs, "a map", read_brief)) return std::unexpected(*err);
  }
  return links;
}

Json account_json(const Account& a) {
  Json out = Json::object();
  out["id"] = a.id;
  out["kind"] = a.kind;
  out["site"] = a.site;
  out["url"] = a.url;
  out["email"] = a.email;
  out["name"] = a.name;
  out["me"] = a.me;
  Json projects = Json::array();
  for (const auto& p : a.projects) projects.push_back(Json{{"key", p.key}, {"name", p.name}});
  out["projects"] = std::move(projects);
  return out;
}

Json link_json(const Link& l) {
  Json out = Json::object();
  out["account"] = l.account;
  out["key"] = l.key;
  out["url"] = l.url;
  out["title"] = l.title;
  out["status"] = l.status;
  out["cat"] = l.cat;
  out["type"] = l.type;
  out["typeLabel"] = l.type_label;
  out["at"] = l.at;
  out["auto"] = l.auto_linked;
  out["added"] = Json(l.added);
  out["posted"] = l.posted;
  return out;
}

Json event_json(const Event& e) {
  Json out = Json::object();
  out["k"] = e.k;
  out["h"] = e.h;
  out["at"] = e.at;
  return out;
}

Json brief_json(const Brief& b) {
  Json out = Json::object();
  out["summary"] = b.summary;
  out["todo"] = Json(b.todo);
  out["test"] = Json(b.test);
  out["at"] = b.at;
  out["by"] = b.by;
  return out;
}

Json trackers_file_json(const TrackersFile& file) {
  Json root = Json::object();
  Json accounts = Json::array();
  for (const auto& a : file.accounts) accounts.push_back(account_json(a));
  root["accounts"] = std::move(accounts);
  Json folders = Json::object();
  for (const auto& [path, f] : file.folders) folders[path] = Json{{"account", f.account}, {"project", f.project}};
  root["folders"] = std::move(folders);
  root["rules"] = Json{{"start", file.rules.start},
                       {"commit", file.rules.commit},
                       {"comments", file.rules.comments},
                       {"plan", file.rules.plan}};
  root["patterns"] = Json{{"branch", file.patterns.branch}, {"commit", file.patterns.commit}};
  return root;
}

Json links_file_json(const Links& links) {
  Json root = Json::object();
  Json map = Json::object();
  for (const auto& [owner, l] : links.links) map[owner] = link_json(l);
  root["links"] = std::move(map);
  Json events = Json::object();
  for (const auto& [ticket, list] : links.events) {
    Json items = Json::array();
    for (const auto& e : list) items.push_back(event_json(e));
    events[ticket] = std::move(items);
  }
  root["events"] = std::move(events);
  root["unlinked"] = Json(links.unlinked);
  Json briefs = Json::object();
  for (const auto& [ticket, b] : links.briefs) briefs[ticket] = brief_json(b);
  root["briefs"] = std::move(briefs);
  return root;
}

}  // namespace hk
