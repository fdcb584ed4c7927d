#include <sys/stat.h>

#include <algorithm>
#include <set>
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

void add_rule(std::vector<KitRule>& rules, const fs::path& path, std::string name, const char* scope) {
  if (rules.size() >= kMaxRules || !is_regular(path)) return;
  std::string text = path_text(path);
  for (const auto& r : rules) {
    if (r.path == text) return;
  }
  rules.push_back({std::move(name), std::move(text), scope});
}

std::string relative_name(const fs::path& path, const fs::path& base) {
  return path_text(path.lexically_relative(base).generic_string());
}

// Depth first in listing order; the budget counts the folders examined. A folder reached a
// second time (through a link) is passed over, so a link to a parent cannot loop.
struct NestedWalk {
  const fs::path& project;
  std::vector<KitRule>& rules;
  int budget = kNestedBudget;
  std::set<std::pair<dev_t, ino_t>> seen = {};

  void walk(const fs::path& dir, int level) {
    for (const auto& entry : list_folder(dir)) {
      struct stat st {};
      if (::stat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      if (budget == 0) continue;
      auto name = entry.filename().native();
      if (std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) != std::end(kSkippedFolders)) {
        continue;
      }
      if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
      --budget;
      for (const char* file : {"CLAUDE.md", "AGENTS.md"}) {
        fs::path path = entry / file;
        add_rule(rules, path, relative_name(path, project), "project");
      }
      if (level < 3) walk(entry, level + 1);
    }
  }
};

}  // namespace

void scan_rules(const fs::path& project, const fs::path& home, std::vector<KitRule>& rules) {
  for (const char* name : {"CLAUDE.md", "CLAUDE.local.md", ".claude/CLAUDE.md", "AGENTS.md", "GEMINI.md",
                           ".cursorrules", ".github/copilot-instructions.md"}) {
    add_rule(rules, project / name, name, "project");
  }
  std::vector<fs::path> files;
  collect_files(project / ".claude" / "rules", {"md"}, 2, files);
  collect_files(project / ".cursor" / "rules", {"md", "mdc"}, 2, files);
  for (const auto& f : files) add_rule(rules, f, relative_name(f, project), "project");

  NestedWalk nested{project, rules};
  struct stat st {};
  if (::stat(project.c_str(), &st) == 0) nested.seen.insert({st.st_dev, st.st_ino});
  nested.walk(project, 1);

  add_rule(rules, home / ".claude" / "CLAUDE.md", "~/.claude/CLAUDE.md", "user");
  files.clear();
  collect_files(home / ".claude" / "rules", {"md"}, 2, files);
  for (const auto& f : files) add_rule(rules, f, "~/" + relative_name(f, home), "user");
  add_rule(rules, home / ".codex" / "AGENTS.md", "~/.codex/AGENTS.md", "user");
}

}  // namespace hk::kit
