#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "kit/kit_scan.h"
#include "kit/kit_walk.h"

namespace hk::kit {
namespace fs = std::filesystem;

namespace {

// Build, dependency and cache folders the nested walk never enters (they cost nothing).
constexpr std::string_view kSkippedFolders[] = {"node_modules", "target",   "dist",     "build",
                                                "out",          "vendor",   "Pods",     "venv",
                                                "__pycache__",  "coverage", "DerivedData"};

// Adds a regular file whose real path the places hold, once.
void add_rule(std::vector<KitRule>& rules, const KitPlaces& places, const fs::path& path, std::string name,
              const char* scope) {
  if (rules.size() >= kMaxRules || !is_regular(path)) return;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec || !places.holds_file(real)) return;
  std::string text = path_text(path);
  for (const auto& r : rules) {
    if (r.path == text) return;
  }
  rules.push_back({std::move(name), std::move(text), scope});
}

std::string relative_name(const fs::path& path, const fs::path& base) {
  return path_text(path.lexically_relative(base).generic_string());
}

// Depth first in listing order; the budget counts the folders examined. Before it goes down
// into a folder the walk makes sure that folder is not one it is already inside (a link back
// up), so a link loop is never followed; the depth bound keeps every other path short. A
// linked folder that leads out of the kit's places is passed over whole.
struct NestedWalk {
  const fs::path& project;
  const KitPlaces& places;
  std::vector<KitRule>& rules;
  int budget = kNestedBudget;
  std::vector<std::pair<dev_t, ino_t>> inside = {};

  bool is_inside(std::pair<dev_t, ino_t> id) const { return std::find(inside.begin(), inside.end(), id) != inside.end(); }
  bool leads_inside(const fs::path& link) const {
    std::error_code ec;
    fs::path real = fs::canonical(link, ec);
    return !ec && places.holds_folder(real);
  }

  void walk(const fs::path& dir, int level) {
    for (const auto& [entry, folder, link] : list_folder(dir)) {
      if (!folder || budget == 0) continue;
      auto name = entry.filename().native();
      if (std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) != std::end(kSkippedFolders)) {
        continue;
      }
      // A link back to a folder the walk is inside is passed over whole.
      struct stat st {};
      if (link && (::stat(entry.c_str(), &st) != 0 || is_inside({st.st_dev, st.st_ino}) || !leads_inside(entry))) {
        continue;
      }
      --budget;
      // Most folders hold neither file: a look at the name comes before building any path.
      for (const char* file : {"/CLAUDE.md", "/AGENTS.md"}) {
        std::string path = entry.native() + file;
        if (!is_regular(path)) continue;
        add_rule(rules, places, path, relative_name(path, project), "project");
      }
      if (level >= 3) continue;
      if (!link && ::stat(entry.c_str(), &st) != 0) continue;
      std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
      if (is_inside(id)) continue;
      inside.push_back(id);
      walk(entry, level + 1);
      inside.pop_back();
    }
  }
};

}  // namespace

void scan_rules(const fs::path& project, const fs::path& home, std::vector<KitRule>& rules) {
  scan_rules(project, home, kit_places(project, home, false), rules);
}

void scan_rules(const fs::path& project, const fs::path& home, const KitPlaces& places, std::vector<KitRule>& rules) {
  for (const char* name : {"CLAUDE.md", "CLAUDE.local.md", ".claude/CLAUDE.md", "AGENTS.md", "GEMINI.md",
                           ".cursorrules", ".github/copilot-instructions.md"}) {
    add_rule(rules, places, project / name, name, "project");
  }
  std::vector<fs::path> files;
  collect_files(project / ".claude" / "rules", {"md"}, 2, files);
  collect_files(project / ".cursor" / "rules", {"md", "mdc"}, 2, files);
  for (const auto& f : files) add_rule(rules, places, f, relative_name(f, project), "project");

  NestedWalk nested{project, places, rules};
  struct stat st {};
  if (::stat(project.c_str(), &st) == 0) nested.inside.push_back({st.st_dev, st.st_ino});
  nested.walk(project, 1);

  add_rule(rules, places, home / ".claude" / "CLAUDE.md", "~/.claude/CLAUDE.md", "user");
  files.clear();
  collect_files(home / ".claude" / "rules", {"md"}, 2, files);
  for (const auto& f : files) add_rule(rules, places, f, "~/" + relative_name(f, home), "user");
  add_rule(rules, places, home / ".codex" / "AGENTS.md", "~/.codex/AGENTS.md", "user");
}

}  // namespace hk::kit
