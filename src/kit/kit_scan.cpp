/*
 * Builds the list of skills, commands and rules for one project, and the set of real folders their
 * files may lie in. list_skills_scan loads the source tables, gathers project, user and plugin
 * entries in one Scan, merges Claude and Codex twins and adds the rules last. The order of the
 * scans is a rule of precedence, because add_entry keeps the first entry of an agent and name.
 * Skill and command files are checked against a KitPlaces before they are read, and those that
 * fail a check or cannot be read are left out without an error.
 */
#include "kit/kit_scan.h"

#include <cstdlib>
#include <functional>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "core/json.h"
#include "core/text.h"
#include "kit/front_matter.h"
#include "kit/kit_walk.h"

namespace hk::kit {
namespace fs = std::filesystem;

// Accepts 1 to 64 bytes of ASCII letters, digits, "-", "." and "_". A space, a "/", a ":" or any
// byte of a non-ASCII character fails the whole name.
bool is_kit_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

// Climbs from the project towards the root and answers the folders nearest first. It ends before
// the home folder, after the first folder with a .git, or at kMaxLevels. With .git in /work/app,
// the project /work/app/web gives /work/app/web and /work/app; a project that is the home folder
// gives none.
std::vector<fs::path> project_levels(const fs::path& project, const fs::path& home) {
  std::vector<fs::path> levels;
  fs::path dir = project;
  while (!dir.empty()) {
    if (dir == home) break;
    if (levels.size() == kMaxLevels) break;
    levels.push_back(dir);
    std::error_code ec;
    // Any kind of .git ends the climb, including the plain file of a worktree or submodule. An
    // error while looking does not.
    if (fs::symlink_status(dir / ".git", ec).type() != fs::file_type::not_found && !ec) break;
    fs::path parent = dir.parent_path();
    // The root is its own parent, so without this test the same folder would be added until
    // kMaxLevels.
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return levels;
}

namespace {

// The entries found so far, with the fingerprints of the SKILL.md files read.
struct Scan {
  std::vector<KitEntry> entries;
  std::unordered_map<std::string, std::uint64_t> fingerprints;

  void add_entry(KitEntry entry) {
    if (entries.size() >= kMaxEntries) return;
    for (const auto& e : entries) {
      // The kind is not compared, so a Claude command with the name of a skill found earlier is
      // dropped. The same name under the other agent stays, which is what merge_twins later pairs
      // up.
      if (e.agent == entry.agent && e.name == entry.name) return;
    }
    entries.push_back(std::move(entry));
  }
};

// Mixes the reported size into the hash of the text that was read. std::hash is only promised to
// repeat within one run, so the value must not be stored.
std::uint64_t fingerprint(const std::string& text, std::uint64_t size) {
  std::uint64_t h = std::hash<std::string>{}(text);
  return h ^ (size + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// True when the file's real path lies where the places allow; only then is it read or listed.
bool held(const KitPlaces& places, const fs::path& file) {
  std::error_code ec;
  fs::path real = fs::canonical(file, ec);
  return !ec && places.holds_file(real);
}

void scan_skill_folder(Scan& scan, const fs::path& dir, const std::string& agent, const std::string& scope,
                       const std::string& prefix, const SourceTable& table, const KitPlaces& places) {
  for (const auto& [folder, is_dir, link] : list_folder(dir)) {
    if (!is_dir) continue;
    fs::path file = folder / "SKILL.md";
    if (!held(places, file)) continue;
    auto head = read_head(file, kKitReadLimit);
    if (!head) continue;
    std::uint64_t size = head->size;
    std::string text = lossy_text(std::move(head->bytes));
    auto front = read_front_matter(text);
    // Skipped before add_entry, so a hidden skill does not take the name from a later one. Only
    // the exact text "false" hides it.
    if (auto it = front.find("user-invocable"); it != front.end() && it->second == "false") continue;
    std::string folder_name = path_text(folder.filename());
    std::string name = front_value(front, "name");
    // A front matter name such as "Release Notes" fails on the space, so the folder name
    // release-notes is used; if that fails too, the skill is left out.
    if (!is_kit_name(name)) name = folder_name;
    if (!is_kit_name(name)) continue;
    KitEntry entry{prefix + name, kit_description(front, text), front_value(front, "argument-hint"), agent, scope,
                   "skill", path_text(file)};
    if (!table.empty()) {
      auto it = table.find(name);
      // The source tables are searched without the prefix, first by the skill's name and then by
      // its folder, since the two may differ.
      if (it == table.end()) it = table.find(folder_name);
      if (it != table.end()) {
        entry.pack = it->second.pack;
        entry.part = it->second.part;
      }
    }
    // Must come before the move below, which empties entry.path.
    scan.fingerprints[entry.path] = fingerprint(text, size);
    scan.add_entry(std::move(entry));
  }
}

void scan_command_folder(Scan& scan, const fs::path& dir, const std::string& scope, const std::string& prefix,
                         const KitPlaces& places) {
  std::vector<fs::path> files;
  collect_files(dir, {"md"}, 2, files);
  for (const auto& file : files) {
    if (!held(places, file)) continue;
    auto head = read_head(file, kKitReadLimit);
    if (!head) continue;
    // The command is named by its file stem alone, so two files with the same stem in different
    // subfolders collide and the first one listed stays.
    std::string stem = path_text(file.stem());
    if (!is_kit_name(stem)) continue;
    std::string text = lossy_text(std::move(head->bytes));
    auto front = read_front_matter(text);
    scan.add_entry(KitEntry{prefix + stem, kit_description(front, text), front_value(front, "argument-hint"),
                            "claude", scope, "command", path_text(file)});
  }
}

std::optional<Json> read_json_file(const fs::path& path) {
  auto text = read_small_file(path, kKitFileLimit * 16);
  if (!text) return std::nullopt;
  auto json = parse_json(*text);
  if (!json) return std::nullopt;
  return std::move(*json);
}

// The enabled plugins' names and install folders, sorted by name.
std::vector<std::pair<std::string, std::string>> enabled_plugins(const fs::path& home) {
  std::vector<std::pair<std::string, std::string>> found;  // name, install path
  auto installed = read_json_file(home / ".claude" / "plugins" / "installed_plugins.json");
  if (!installed || !installed->is_object()) return found;
  const Json* plugins = find_member(*installed, "plugins");
  if (!plugins || !plugins->is_object()) return found;
  auto settings = read_json_file(home / ".claude" / "settings.json");
  // Points into settings, which must outlive the loop. It is null when the file or key is missing,
  // and then no plugin counts as switched off.
  const Json* enabled = settings && settings->is_object() ? find_member(*settings, "enabledPlugins") : nullptr;

  for (const auto& [id, value] : plugins->items()) {
    if (enabled && enabled->is_object()) {
      const Json* on = find_member(*enabled, id);
      // Only an explicit false switches a plugin off; one the settings do not mention is kept.
      if (on && on->is_boolean() && !on->get<bool>()) continue;
    }
    const Json* install = nullptr;
    if (value.is_array()) {
      for (const auto& element : value) {
        if (!element.is_object()) continue;
        const Json* p = find_member(element, "installPath");
        if (p && p->is_string()) {
          install = p;
          break;
        }
      }
    } else if (value.is_object()) {
      const Json* p = find_member(value, "installPath");
      if (p && p->is_string()) install = p;
    }
    if (!install) continue;
    // "fmt@tools" gives "fmt"; an id without "@" is kept whole, since find then answers npos.
    found.emplace_back(id.substr(0, id.find('@')), install->get<std::string>());
  }
  // Two ids can share the part before "@", and the first one scanned wins a clash, so sorting by
  // name and then path keeps the result stable.
  std::sort(found.begin(), found.end());
  return found;
}

// A plugin's files are listed only when they really lie in that plugin's own folder.
void scan_plugins(Scan& scan, const fs::path& home) {
  for (const auto& [name, install] : enabled_plugins(home)) {
    std::string prefix = name + ":";
    // The project is left empty, so the file name test in holds_file applies to whatever a plugin
    // links to.
    KitPlaces own = make_places({}, {fs::path(install)});
    scan_skill_folder(scan, fs::path(install) / "skills", "claude", "plugin", prefix, SourceTable{}, own);
    scan_command_folder(scan, fs::path(install) / "commands", "plugin", prefix, own);
  }
}

// A Claude skill whose Codex copy in the same scope has the same text is listed once, marked
// "also codex", and takes the copy's source when it has none of its own.
void merge_twins(Scan& scan) {
  if (scan.fingerprints.empty()) return;
  auto& entries = scan.entries;
  std::vector<bool> twin(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& claude = entries[i];
    if (claude.agent != "claude" || claude.kind != "skill" || claude.scope == "plugin") continue;
    auto mine = scan.fingerprints.find(claude.path);
    if (mine == scan.fingerprints.end()) continue;
    for (std::size_t j = 0; j < entries.size(); ++j) {
      const auto& codex = entries[j];
      if (twin[j] || codex.agent != "codex" || codex.kind != "skill" || codex.scope != claude.scope ||
          codex.name != claude.name) {
        continue;
      }
      auto theirs = scan.fingerprints.find(codex.path);
      if (theirs == scan.fingerprints.end() || theirs->second != mine->second) continue;
      twin[j] = true;
      claude.also = "codex";
      // Pack and part are taken together, so a part is not paired with another source's pack.
      if (!claude.pack) {
        claude.pack = codex.pack;
        claude.part = codex.part;
      }
      break;
    }
  }
  // Twins are removed only now because the flags in twin are matched to entries by index.
  std::vector<KitEntry> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!twin[i]) kept.push_back(std::move(entries[i]));
  }
  entries = std::move(kept);
}

}  // namespace

KitList list_skills_scan(const fs::path& project, const fs::path& home) {
  auto levels = project_levels(project, home);
  SourceTable project_table;
  for (const auto& level : levels) read_skill_locks(level / "skills-lock.json", project_table);
  SourceTable user_table;
  // An empty XDG_STATE_HOME counts as unset; otherwise the path would become relative to the
  // working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    read_skill_locks(fs::path(state) / "skills" / ".skill-lock.json", user_table);
  }
  read_skill_locks(home / ".agents" / ".skill-lock.json", user_table);

  const KitPlaces places = kit_places(project, home, false);
  Scan scan;
  scan_skill_folder(scan, project / ".claude" / "skills", "claude", "project", "", project_table, places);
  scan_command_folder(scan, project / ".claude" / "commands", "project", "", places);
  // Only Codex skills are looked up in the parent levels, and nearest first, so a skill close to
  // the project hides one of the same name higher up.
  for (const auto& level : levels) {
    scan_skill_folder(scan, level / ".agents" / "skills", "codex", "project", "", project_table, places);
  }
  scan_skill_folder(scan, home / ".claude" / "skills", "claude", "user", "", user_table, places);
  scan_command_folder(scan, home / ".claude" / "commands", "user", "", places);
  scan_skill_folder(scan, home / ".agents" / "skills", "codex", "user", "", user_table, places);
  scan_skill_folder(scan, home / ".codex" / "skills", "codex", "user", "", user_table, places);
  // Plugin names carry a ":", which is_kit_name refuses, so they cannot clash with the entries
  // above.
  scan_plugins(scan, home);
  // Needs the finished list, as Codex copies are scanned after the Claude skills they match.
  merge_twins(scan);

  KitList list;
  list.skills = std::move(scan.entries);
  scan_rules(project, home, places, list.rules);
  return list;
}

// These folders must cover what the scans read: a file found in a folder missing here is dropped
// by the places check. Levels above the project add just their .agents/skills, and the plugins'
// folders join only when asked for.
KitPlaces kit_places(const fs::path& project, const fs::path& home, bool plugins) {
  std::vector<fs::path> others;
  for (const auto& level : project_levels(project, home)) others.push_back(level / ".agents" / "skills");
  others.push_back(home / ".claude");
  others.push_back(home / ".agents" / "skills");
  others.push_back(home / ".codex");
  if (plugins) {
    for (auto& [name, install] : enabled_plugins(home)) others.emplace_back(std::move(install));
  }
  return make_places(project, others);
}

}  // namespace hk::kit
