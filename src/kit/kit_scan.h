// kit_scan.h: the agent kit of a folder: its skills, commands and rule files, and the user's.
//
// list_skills_scan looks in a fixed order: the project's Claude skills and commands, the
// Codex skills of each project level (the folder and its parents up to the repository's root,
// at most 8), the user's Claude, Agents and Codex skills and commands, the enabled Claude Code
// plugins, then the rule files. The first place wins a name (per agent); a Claude skill whose
// Codex copy is byte for byte the same is listed once. Every read is bounded (see kit_walk.h)
// and the scan never fails: what cannot be read contributes nothing. An entry whose real path
// lies outside the kit's folders (kit_places.h) is left out as if it were not there. The same
// list is the permission for the kit file commands (kit_files.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "kit/kit_places.h"

namespace hk::kit {

/// One skill or command of the listing.
struct KitEntry {
  std::string name;
  std::string desc;
  std::string hint;
  std::string agent;  // "claude" or "codex"
  std::string scope;  // "project", "user" or "plugin"
  std::string kind;   // "skill" or "command"
  std::string path;
  std::optional<std::string> also = {};
  std::optional<std::string> pack = {};
  std::optional<std::string> part = {};
};

constexpr auto json_record(std::type_identity<KitEntry>) {
  return record("KitEntry", field("name", &KitEntry::name), field("desc", &KitEntry::desc),
                field("hint", &KitEntry::hint), field("agent", &KitEntry::agent), field("scope", &KitEntry::scope),
                field("kind", &KitEntry::kind), field("path", &KitEntry::path),
                field("also", &KitEntry::also).omit_absent(), field("pack", &KitEntry::pack).omit_absent(),
                field("part", &KitEntry::part).omit_absent());
}

/// One rule file of the listing.
struct KitRule {
  std::string name;
  std::string path;
  std::string scope;  // "project" or "user"
};

constexpr auto json_record(std::type_identity<KitRule>) {
  return record("KitRule", field("name", &KitRule::name), field("path", &KitRule::path),
                field("scope", &KitRule::scope));
}

/// The answer of list_skills.
struct KitList {
  std::vector<KitEntry> skills;
  std::vector<KitRule> rules;
};

constexpr auto json_record(std::type_identity<KitList>) {
  return record("KitList", field("skills", &KitList::skills), field("rules", &KitList::rules));
}

inline constexpr std::size_t kMaxEntries = 300;
inline constexpr std::size_t kMaxRules = 60;
inline constexpr std::size_t kMaxLevels = 8;
inline constexpr int kNestedBudget = 1500;

/// Where a skill installed by a package tool came from.
struct SourceRecord {
  std::string pack;
  std::optional<std::string> part = {};
};
/// Skill name to source; the first record stored for a name is kept.
using SourceTable = std::map<std::string, SourceRecord>;

/// Adds the records of one lock file (at most 1 MiB) to the table; never fails.
void read_skill_locks(const std::filesystem::path& file, SourceTable& table);
/// The same for the text of a lock file already read.
void read_skill_lock_text(std::string_view text, SourceTable& table);
/// The short name of a source: the last two parts of a local path, or the address without
/// its scheme, trailing "/" and ".git"; at most 60 characters.
std::string lock_pack(std::string_view source, bool local);
/// A skill's place inside its source, without SKILL.md and the agents' folder names.
std::optional<std::string> lock_part(std::string_view skill_path);

/// 1 to 64 bytes of ASCII letters, digits, "-", "." and "_".
bool is_kit_name(std::string_view name);
/// The project folder and its parents that belong to the same piece of work (see above).
std::vector<std::filesystem::path> project_levels(const std::filesystem::path& project,
                                                  const std::filesystem::path& home);
/// Appends the project's and the user's rule files (at most 60) that the places hold.
void scan_rules(const std::filesystem::path& project, const std::filesystem::path& home, const KitPlaces& places,
                std::vector<KitRule>& rules);
/// The same with the places of the project and home.
void scan_rules(const std::filesystem::path& project, const std::filesystem::path& home, std::vector<KitRule>& rules);
/// The whole scan; the project without trailing "/".
KitList list_skills_scan(const std::filesystem::path& project, const std::filesystem::path& home);
/// The folders a kit file may really lie in (the targets of kit links included): the project,
/// the Codex skill folders of its levels, the user's .claude, .agents/skills and .codex, and
/// with `plugins` the install folders of the enabled plugins.
KitPlaces kit_places(const std::filesystem::path& project, const std::filesystem::path& home, bool plugins);

}  // namespace hk::kit
