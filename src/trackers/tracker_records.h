// tracker_records.h: the records of trackers.json and links.json, their reader and writer.
//
// trackers.json holds the connected accounts, the folder bindings, the sync rules and the
// name patterns; links.json the ticket links of cards and sessions, each linked ticket's
// history, the owners the user unlinked and the ticket briefs. Every key is optional and
// unknown keys are skipped; a value of the wrong kind, null in place of a value, or a key
// given twice in one record makes the whole file unreadable. Within a map a repeated key keeps
// its last value. The writers give every key in a fixed order, so a file reads back unchanged.
// Both directions follow from the record declarations below (json_record.h).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"

namespace hk::trackers {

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

// The declarations of the records above; each key is read and written from here alone.
constexpr auto json_record(std::type_identity<Project>) {
  return record("Project", field("key", &Project::key), field("name", &Project::name));
}

constexpr auto json_record(std::type_identity<Account>) {
  return record("Account", field("id", &Account::id), field("kind", &Account::kind), field("site", &Account::site),
                field("url", &Account::url), field("email", &Account::email), field("name", &Account::name),
                field("me", &Account::me), field("projects", &Account::projects));
}

constexpr auto json_record(std::type_identity<Folder>) {
  return record("Folder", field("account", &Folder::account), field("project", &Folder::project));
}

constexpr auto json_record(std::type_identity<Rules>) {
  return record("Rules", field("start", &Rules::start), field("commit", &Rules::commit),
                field("comments", &Rules::comments), field("plan", &Rules::plan));
}

constexpr auto json_record(std::type_identity<Patterns>) {
  return record("Patterns", field("branch", &Patterns::branch), field("commit", &Patterns::commit));
}

constexpr auto json_record(std::type_identity<TrackersFile>) {
  return record("TrackersFile", field("accounts", &TrackersFile::accounts), field("folders", &TrackersFile::folders),
                field("rules", &TrackersFile::rules), field("patterns", &TrackersFile::patterns));
}

constexpr auto json_record(std::type_identity<Link>) {
  return record("Link",
                // The ticket reference, then the link's own fields.
                field("account", &Link::account), field("key", &Link::key), field("url", &Link::url),
                field("title", &Link::title), field("status", &Link::status), field("cat", &Link::cat),
                field("type", &Link::type), field("typeLabel", &Link::type_label),
                field("at", &Link::at), field("auto", &Link::auto_linked), field("added", &Link::added),
                field("posted", &Link::posted));
}

constexpr auto json_record(std::type_identity<Event>) {
  return record("Event", field("k", &Event::k), field("h", &Event::h), field("at", &Event::at));
}

constexpr auto json_record(std::type_identity<Brief>) {
  return record("Brief", field("summary", &Brief::summary), field("todo", &Brief::todo),
                field("test", &Brief::test), field("at", &Brief::at), field("by", &Brief::by));
}

constexpr auto json_record(std::type_identity<Links>) {
  return record("Links", field("links", &Links::links), field("events", &Links::events),
                field("unlinked", &Links::unlinked), field("briefs", &Links::briefs));
}

/// Parses trackers.json; fails with the parser's or the reader's text. `readable`: see
/// parse_record_fast (a read file's capacity lets it be parsed without a copy).
[[nodiscard]] std::expected<TrackersFile, std::string> parse_trackers_file(std::string_view text,
                                                                           std::size_t readable = 0);
/// Parses links.json; fails with the parser's or the reader's text.
[[nodiscard]] std::expected<Links, std::string> parse_links_file(std::string_view text, std::size_t readable = 0);
Json trackers_file_json(const TrackersFile& file);
Json links_file_json(const Links& links);
Json link_json(const Link& link);

}  // namespace hk::trackers
