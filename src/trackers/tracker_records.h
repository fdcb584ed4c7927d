// tracker_records.h: the records of trackers.json and links.json, their reader and writer.
//
// trackers.json holds the connected accounts, the folder bindings, the sync rules and the
// name patterns; links.json the ticket links of cards and sessions, each linked ticket's
// history, the owners the user unlinked and the ticket briefs. Every key is optional and
// unknown keys are skipped; a value of the wrong kind, null in place of a value, or a key
// given twice in one record makes the whole file unreadable. Within a map a repeated key keeps
// its last value. The writers give every key in a fixed order, so a file reads back unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hk {

struct Project {
  std::string key, name;
  bool operator==(const Project&) const = default;
};

struct Account {
  std::string id, kind, site, url, email, name, me;
  std::vector<Project> projects;
  bool operator==(const Account&) const = default;
};

struct Folder {
  std::string account, project;
  bool operator==(const Folder&) const = default;
};

struct Rules {
  bool start = true, commit = true, comments = true, plan = false;
  bool operator==(const Rules&) const = default;
};

struct Patterns {
  std::string branch = "feature/{key}-{slug}";
  std::string commit = "{key}: {title}";
  bool operator==(const Patterns&) const = default;
};

/// The default name patterns: branch "feature/{key}-{slug}", commit "{key}: {title}".
Patterns default_patterns();

struct TrackersFile {
  std::vector<Account> accounts;
  std::map<std::string, Folder> folders;  // folder path -> binding, ordered by path
  Rules rules;
  Patterns patterns;
  bool operator==(const TrackersFile&) const = default;
};

struct Link {
  // The ticket reference.
  std::string account, key, url, title, status, cat, type, type_label;
  // The link's own fields.
  std::int64_t at = 0;
  bool auto_linked = false;  // "auto"
  std::vector<std::string> added;
  bool posted = false;
  bool operator==(const Link&) const = default;
};

struct Event {
  std::string k, h;
  std::int64_t at = 0;
  bool operator==(const Event&) const = default;
};

struct Brief {
  std::string summary;
  std::vector<std::string> todo, test;
  std::int64_t at = 0;
  std::string by;
  bool operator==(const Brief&) const = default;
};

struct Links {
  std::map<std::string, Link> links;                // owner -> link
  std::map<std::string, std::vector<Event>> events;  // "{account}|{key}" -> newest first
  std::vector<std::string> unlinked;
  std::map<std::string, Brief> briefs;  // "{account}|{key}" -> brief
  bool operator==(const Links&) const = default;
};

/// Parses trackers.json; fails with the parser's or the reader's text.
[[nodiscard]] std::expected<TrackersFile, std::string> parse_trackers_file(std::string_view text);
/// Parses links.json; fails with the parser's or the reader's text.
[[nodiscard]] std::expected<Links, std::string> parse_links_file(std::string_view text);
Json trackers_file_json(const TrackersFile& file);
Json links_file_json(const Links& links);
Json account_json(const Account& account);
Json link_json(const Link& link);
Json brief_json(const Brief& brief);
Json event_json(const Event& event);

}  // namespace hk
