/*
 * Builds throwaway homes and project trees on disk, runs the kit scanner over them and compares
 * what it reports, order included, with exact lists. The helpers at the top write skill files and
 * flatten scan results into plain values that compare and print easily. One large fixture mixes
 * entries that must be listed with near misses that must not, so a name absent from the expected
 * list is as much a check as one present. Smaller tests cover level lookup, a project that is
 * itself the home, size caps and the lock files that tell where a skill came from.
 */
#include "kit/kit_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/json.h"
#include "support/temp_home.h"

namespace hk::kit {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_text;

// The closing fence is appended straight after the front matter, so the text passed in must end
// with its own newline.
std::string skill(const std::string& front, const std::string& body = "# Body\n") {
  return "---\n" + front + "---\n\n" + body;
}

// Unset optionals are flattened to empty strings, so an unset value and an empty one look the same
// here. The defaulted equality lets whole vectors be compared in one expectation.
struct Found {
  std::string name, agent, scope, kind;
  std::string also, pack, part;
  bool operator==(const Found&) const = default;
};

// GoogleTest finds this through the namespace of the type and uses it to print readable entries
// when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.name << "/" << f.agent << "/" << f.scope << "/" << f.kind << "/" << f.also << "/" << f.pack << "/"
            << f.part;
}

// Keeps the scan order. Description, hint and path are left out, so they need their own checks.
std::vector<Found> found(const KitList& list) {
  std::vector<Found> out;
  for (const auto& e : list.skills) {
    out.push_back({e.name, e.agent, e.scope, e.kind, e.also.value_or(""), e.pack.value_or(""), e.part.value_or("")});
  }
  return out;
}

std::vector<std::string> rule_names(const KitList& list) {
  std::vector<std::string> out;
  for (const auto& r : list.rules) out.push_back(r.name + "|" + r.scope);
  return out;
}

// A home with user skills, a repository with a nested project, plugins, links and broken files.
struct KitHome {
  // Must stay the first member: the paths below are initialised from it, in declaration order.
  TempHome t;
  fs::path home = t.home();
  fs::path repo = t.root() / "repo";
  // Three folders below the repository root, so skills can sit at the project, at a level between
  // and at the root.
  fs::path project = repo / "apps" / "web" / "ui";

  KitHome() {
    fs::create_directories(repo / ".git");
    fs::create_directories(project);
    fs::create_directories(t.root() / "above" / ".agents" / "skills" / "outer");
    // The parent of the repository is the temporary root, so this skill lies one level above the
    // folder holding .git. Its absence from the expected list shows that the upward walk stops at
    // the repository.
    write_text(repo.parent_path() / ".agents" / "skills" / "outer" / "SKILL.md", skill("name: outer\n"));
    // Project Claude skills.
    write_text(project / ".claude/skills/deploy/SKILL.md", skill("name: deploy\ndescription: Ship it\nargument-hint: \"[env]\"\n"));
    // This folder and the next could both lead to my-skill, yet one such entry is expected.
    write_text(project / ".claude/skills/My Skill/SKILL.md", skill("description: no name\n"));
    write_text(project / ".claude/skills/Named Skill/SKILL.md", skill("name: my-skill\n"));
    write_text(project / ".claude/skills/hidden/SKILL.md", skill("name: hidden\nuser-invocable: false\n"));
    // Compare with the skill above: lower-case false hides a skill, while this capitalised
    // spelling leaves it listed.
    write_text(project / ".claude/skills/shown/SKILL.md", skill("name: shown\nuser-invocable: False\n"));
    // The FIFO made below needs this folder to exist. Nothing writes to that FIFO, so a scan that
    // opened it for plain reading would hang the test.
    fs::create_directories(project / ".claude/skills/empty");
    // A folder starting with a dot is skipped even though the skill inside has a valid name.
    write_text(project / ".claude/skills/.secret/SKILL.md", skill("name: secret\n"));
    ::mkfifo((project / ".claude/skills/empty/SKILL.md").c_str(), 0600);
    // A skill and a command that are links to a device that never ends are never opened.
    fs::create_directories(project / ".claude/skills/zero");
    fs::create_symlink("/dev/zero", project / ".claude/skills/zero/SKILL.md");
    // Creating a symlink does not create its parent folder, so the folder comes first.
    fs::create_directories(project / ".claude/commands");
    fs::create_symlink("/dev/zero", project / ".claude/commands/zero.md");
    // Project commands: one in a subfolder, one too deep, one clashing with a skill name.
    write_text(project / ".claude/commands/git/commit.md", "Commit the work\n");
    // Two folders down is past the limit. One folder down is accepted, and git/commit.md is listed
    // as plain commit, without its folder.
    write_text(project / ".claude/commands/a/b/c.md", "too deep\n");
    // The skill wins the clash: deploy is expected once, with kind skill.
    write_text(project / ".claude/commands/deploy.md", "a command named like a skill\n");
    write_text(project / ".claude/commands/notes.txt", "not markdown\n");
    // Codex skills at every level up to the repository root.
    write_text(project / ".agents/skills/ui-codex/SKILL.md", skill("name: ui-codex\n"));
    write_text(repo / "apps/web/.agents/skills/web-codex/SKILL.md", skill("name: web-codex\n"));
    write_text(repo / ".agents/skills/root-codex/SKILL.md", skill("name: root-codex\n"));
    write_text(repo / "skills-lock.json",
               R"({"skills": {"root-codex": {"source": "https://github.com/acme/skills.git/", "skillPath": "skills/root-codex/SKILL.md"}}})");
    // User skills: a Claude and Codex twin, a near twin, a project duplicate, codex-only lock.
    std::string pdf = skill("name: pdf\ndescription: Reads PDFs\n");
    // Both copies share one string, so they are byte for byte equal and become a single claude
    // entry whose also field is codex. The xls pair differs by one full stop in the body and so
    // stays two entries.
    write_text(home / ".claude/skills/pdf/SKILL.md", pdf);
    write_text(home / ".agents/skills/pdf/SKILL.md", pdf);
    write_text(home / ".claude/skills/xls/SKILL.md", skill("name: xls\n"));
    write_text(home / ".agents/skills/xls/SKILL.md", skill("name: xls\n", "# Body.\n"));
    // Repeats a project skill name for the same agent; the project copy is the one listed.
    write_text(home / ".claude/skills/deploy/SKILL.md", skill("name: deploy\n"));
    write_text(home / ".codex/skills/review/SKILL.md", skill("name: review\n"));
    write_text(home / ".claude/commands/standup.md", "---\ndescription: Daily notes\n---\n");
    // Both this lock and the next name pdf with different sources. The expected pack is
    // team-skills/pdf, so this one takes precedence, while review is found in the next one alone.
    write_text(t.root() / "state/skills/.skill-lock.json",
               R"({"skills": {"pdf": {"source": "/Users/me/work/team-skills/pdf", "sourceType": "local"}}})");
    write_text(home / ".agents/.skill-lock.json",
               R"({"skills": {"pdf": {"source": "other/place"}, "review": {"source": "gh:acme/rev"}}})");
    // A skill folder linked within ~/.claude, one linked out of the user's agent folders (left
    // out), and a dangling one.
    write_text(home / ".claude/shared/linked/SKILL.md", skill("name: linked\n"));
    fs::create_directory_symlink(home / ".claude/shared/linked", home / ".claude/skills/linked");
    write_text(t.root() / "shared/outside/SKILL.md", skill("name: outside\n"));
    fs::create_directory_symlink(t.root() / "shared/outside", home / ".claude/skills/outside");
    fs::create_directory_symlink(t.root() / "nowhere", home / ".claude/skills/dangling");
    // Plugins: docs (enabled), off (disabled), broken (no install path).
    fs::path docs = t.root() / "plugins/docs";
    write_text(docs / "skills/intro/SKILL.md", skill("name: intro\n"));
    write_text(docs / "commands/tour.md", "Tour\n");
    fs::path off = t.root() / "plugins/off";
    write_text(off / "skills/secret/SKILL.md", skill("name: secret\n"));
    write_text(off / "commands/hidden.md", "x\n");
    // Covers two shapes of install record: docs is an array whose first element is a number to be
    // passed over, off is a bare object. The part of the key before the @ becomes the prefix, as
    // in docs:intro.
    write_text(home / ".claude/plugins/installed_plugins.json",
               to_compact(Json{{"plugins",
                                {{"docs@market", Json::array({1, {{"installPath", docs.string()}}})},
                                 {"off@market", {{"installPath", off.string()}}},
                                 {"broken@market", {{"nothing", true}}}}}}));
    // An explicit false turns a plugin off. The string "yes" is not a boolean, and docs still
    // counts as enabled.
    write_text(home / ".claude/settings.json", R"({"enabledPlugins": {"off@market": false, "docs@market": "yes"}})");
    // Rules.
    write_text(project / "CLAUDE.md", "x");
    write_text(project / "AGENTS.md", "x");
    write_text(project / ".cursorrules", "x");
    // One folder below the rules folder is listed; the file of the same name one folder deeper is
    // not.
    write_text(project / ".claude/rules/team/style.md", "x");
    write_text(project / ".claude/rules/team/deep/style.md", "x");
    // Neither the upper-case extension nor .mdc is accepted under .claude/rules, whereas .mdc is
    // accepted under .cursor/rules.
    write_text(project / ".claude/rules/notes.MD", "x");
    write_text(project / ".claude/rules/x.mdc", "x");
    write_text(project / ".cursor/rules/x.mdc", "x");
    write_text(project / "packages/api/AGENTS.md", "x");
    // Dependency folders are not searched, although the AGENTS.md beside this one is found.
    write_text(project / "packages/api/node_modules/x/CLAUDE.md", "x");
    // Four folders down is too deep; the next file, three down, is the deepest one listed.
    write_text(project / "a/b/c/d/CLAUDE.md", "x");
    write_text(project / "a/b/c/CLAUDE.md", "x");
    // Following this link would report the project's own files again under a/loop.
    fs::create_directory_symlink(project, project / "a" / "loop");
    // A link with no target must not be listed as a rule file.
    fs::create_symlink(project / "nowhere.md", project / "packages" / "CLAUDE.md");
    write_text(home / ".claude/CLAUDE.md", "x");
    write_text(home / ".claude/rules/mine.md", "x");
    write_text(home / ".codex/AGENTS.md", "x");
  }
};

TEST(KitScan, OrderCapsTwinsAndPlugins) {
  KitHome h;
  auto list = list_skills_scan(h.project, h.home);
  // Project entries come first, then user, then plugin. Within the first two, claude skills
  // precede claude commands, which precede codex skills. Project codex skills run from the nearest
  // level up to the root. Claude skills follow folder names, not skill names: my-skill leads
  // because its folder starts with a capital, which sorts before lower case.
  std::vector<Found> want = {
      {"my-skill", "claude", "project", "skill", "", "", ""},
      {"deploy", "claude", "project", "skill", "", "", ""},
      {"shown", "claude", "project", "skill", "", "", ""},
      {"commit", "claude", "project", "command", "", "", ""},
      {"ui-codex", "codex", "project", "skill", "", "", ""},
      {"web-codex", "codex", "project", "skill", "", "", ""},
      {"root-codex", "codex", "project", "skill", "", "github.com/acme/skills", "root-codex"},
      {"linked", "claude", "user", "skill", "", "", ""},
      {"pdf", "claude", "user", "skill", "codex", "team-skills/pdf", ""},
      {"xls", "claude", "user", "skill", "", "", ""},
      {"standup", "claude", "user", "command", "", "", ""},
      {"xls", "codex", "user", "skill", "", "", ""},
      {"review", "codex", "user", "skill", "", "gh:acme/rev", ""},
      {"docs:intro", "claude", "plugin", "skill", "", "", ""},
      {"docs:tour", "claude", "plugin", "command", "", "", ""},
  };
  EXPECT_EQ(found(list), want);
  // Stops the test here if the list is too short, since the next line indexes into it.
  ASSERT_GT(list.skills.size(), 1u);
  const KitEntry& deploy = list.skills[1];
  EXPECT_EQ(deploy.desc, "Ship it");
  EXPECT_EQ(deploy.hint, "[env]");
  EXPECT_EQ(deploy.path, (h.project / ".claude/skills/deploy/SKILL.md").string());
  // Files at the project root come first, then the rules folders, then nested files sorted by
  // path, and last the user's files, shown with a leading ~/.
  EXPECT_EQ(rule_names(list), (std::vector<std::string>{
                                  "CLAUDE.md|project", "AGENTS.md|project", ".cursorrules|project",
                                  ".claude/rules/team/style.md|project", ".cursor/rules/x.mdc|project",
                                  "a/b/c/CLAUDE.md|project", "packages/api/AGENTS.md|project",
                                  "~/.claude/CLAUDE.md|user", "~/.claude/rules/mine.md|user", "~/.codex/AGENTS.md|user"}));
  // The list is written with its keys in order and the optional ones only when set.
  Json first = write_record(deploy);
  // Only the start is compared because the path value changes with the temporary folder.
  EXPECT_TRUE(to_compact(first).starts_with(
      R"({"name":"deploy","desc":"Ship it","hint":"[env]","agent":"claude","scope":"project","kind":"skill","path":)"))
      << to_compact(first);
  EXPECT_FALSE(first.contains("also"));
}

TEST(KitScan, ProjectLevelsStopAtTheRepositoryRootAndTheHome) {
  TempHome t;
  fs::path repo = t.root() / "r";
  fs::create_directories(repo / "a/b/c");
  // Here .git is a file rather than a folder, and it must still mark the repository root.
  testing::write_text(repo / ".git", "gitdir: elsewhere\n");
  EXPECT_EQ(project_levels(repo / "a/b/c", t.home()),
            (std::vector<fs::path>{repo / "a/b/c", repo / "a/b", repo / "a", repo}));
  // The home folder is never a level itself: asked about directly it gives an empty list, and from
  // a child the walk ends just below it.
  EXPECT_TRUE(project_levels(t.home(), t.home()).empty());
  fs::create_directories(t.home() / "p");
  EXPECT_EQ(project_levels(t.home() / "p", t.home()), (std::vector<fs::path>{t.home() / "p"}));
  // Ten nested folders with no repository marker, so the cap of eight levels is what ends the
  // walk.
  fs::path deep = t.root() / "1/2/3/4/5/6/7/8/9/10";
  fs::create_directories(deep);
  EXPECT_EQ(project_levels(deep, t.home()).size(), 8u);
}

// When project and home are the same folder, ~/.claude is reported once, as project, and its rule
// has no ~/ prefix. The .agents skill stays a user entry, since the home yields no project levels.
TEST(KitScan, ProjectIsTheHomeFolder) {
  TempHome t;
  write_text(t.home() / ".claude/skills/pdf/SKILL.md", skill("name: pdf\n"));
  write_text(t.home() / ".claude/CLAUDE.md", "x");
  write_text(t.home() / ".agents/skills/a/SKILL.md", skill("name: a\n"));
  auto list = list_skills_scan(t.home(), t.home());
  EXPECT_EQ(found(list), (std::vector<Found>{{"pdf", "claude", "project", "skill", "", "", ""},
                                             {"a", "codex", "user", "skill", "", "", ""}}));
  EXPECT_EQ(rule_names(list), (std::vector<std::string>{".claude/CLAUDE.md|project"}));
}

TEST(KitScan, CapsEntriesRulesAndTheNestedWalk) {
  TempHome t;
  fs::path p = t.root() / "p";
  for (int i = 0; i < 305; ++i) {
    char name[16];
    // Zero padding makes name order equal number order, so the 300th entry is s299. The file has
    // no front matter, so the name comes from the folder.
    std::snprintf(name, sizeof name, "s%03d", i);
    write_text(p / ".claude/skills" / name / "SKILL.md", "x");
  }
  // Starting at 100 keeps the numbers the same width. Seventy project rules overfill the cap of
  // 60, which leaves no room for the user's file written next.
  for (int i = 0; i < 70; ++i) write_text(p / ".claude/rules" / ("r" + std::to_string(100 + i) + ".md"), "x");
  write_text(t.home() / ".claude/CLAUDE.md", "x");
  auto list = list_skills_scan(p, t.home());
  ASSERT_EQ(list.skills.size(), 300u);
  EXPECT_EQ(list.skills.back().name, "s299");
  ASSERT_EQ(list.rules.size(), 60u);
  EXPECT_EQ(list.rules.back().scope, "project");

  // 1,600 folders one level down: only the first 1,500 examined are searched.
  fs::path big = t.root() / "big";
  for (int i = 0; i < 1600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%04d", i);
    fs::create_directories(big / name);
  }
  // Counting from d0000, this is the 1,500th folder and the next is the 1,501st, so the pair sits
  // on either side of the limit.
  write_text(big / "d1499/AGENTS.md", "x");
  write_text(big / "d1500/AGENTS.md", "x");
  std::vector<KitRule> rules;
  scan_rules(big, t.home(), rules);
  std::vector<std::string> names;
  for (const auto& r : rules) names.push_back(r.name);
  // Running out of folders to examine ends the nested search alone; the user's rules are still
  // added.
  EXPECT_EQ(names, (std::vector<std::string>{"d1499/AGENTS.md", "~/.claude/CLAUDE.md"}));
}

struct LockCase {
  const char* what;
  std::string source;
  bool local;
  std::string pack;
};

TEST(SkillLocks, PackAndPartNames) {
  // Remote sources lose the scheme, trailing slash and .git endings, even a doubled one. Local
  // ones keep at most their last two parts, with backslashes also splitting. The long row keeps 5
  // + 54 characters plus the ellipsis, 60 in all.
  const std::vector<LockCase> packs = {
      {"remote", "https://github.com/acme/skills.git/", false, "github.com/acme/skills"},
      {"remote without scheme", "git@host:acme/x.git", false, "git@host:acme/x"},
      {"double .git", "host/x.git.git", false, "host/x"},
      {"local two parts", "/Users/me/work/team-skills/pdf", true, "team-skills/pdf"},
      {"local one part", "./pdf/", true, "pdf"},
      {"local dots", "a\\..\\b\\.\\c", true, "b/c"},
      {"local root", "/", true, ""},
      {"long", "host/" + std::string(80, 'x'), false, "host/" + std::string(54, 'x') + "\u2026"},
  };
  for (const auto& c : packs) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lock_pack(c.source, c.local), c.pack);
  }
  // The SKILL.md file name and the skills and plugins folders drop out in either letter case, and
  // nothing left gives no value. Unlike in a local pack, a double dot is kept. Fifty characters
  // become 39 plus the ellipsis, 40 in all.
  const std::vector<std::pair<std::string, std::optional<std::string>>> parts = {
      {"skills/pdf-tools/SKILL.md", "pdf-tools"},
      {"plugins/office/skills/excel/skill.MD", "office/excel"},
      {"skills/SKILL.md", std::nullopt},
      {"./.claude/Skills/../x/", "../x"},
      {"a/.../b", "a/.../b"},
      {std::string(50, 'p'), std::string(39, 'p') + "\u2026"},
  };
  for (const auto& [path, part] : parts) {
    SCOPED_TRACE(path);
    EXPECT_EQ(lock_part(path), part);
  }
}

TEST(SkillLocks, FilesFirstRecordWinsAndLimits) {
  TempHome t;
  SourceTable table;
  write_text(t.root() / "a.json", R"({"skills": {"blank": {"source": "   "}, "n": 3, "x": {"source": 5},
    "ok": {"source": "h/one", "skillPath": "skills/ok/SKILL.md"}}})");
  write_text(t.root() / "b.json", R"({"skills": {"blank": {"source": "h/later"}, "ok": {"source": "h/two"}}})");
  // Reading order matters because the first usable record wins. ok keeps h/one, but the blank
  // source in a.json records nothing, so b.json can still supply it.
  read_skill_locks(t.root() / "a.json", table);
  read_skill_locks(t.root() / "b.json", table);
  // Checked before the lookups below, because indexing the table would insert a missing key.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table["ok"].pack, "h/one");
  EXPECT_EQ(table["ok"].part, "ok");
  EXPECT_EQ(table["blank"].pack, "h/later");

  // Exactly 1 MiB is read; one byte more and the file is ignored whole.
  std::string head = R"({"skills": {"big": {"source": "h/big"}}})";
  // Trailing spaces are valid JSON padding, so size is the sole difference between the file that
  // is read and the one that is ignored.
  std::string exact = head + std::string(1'048'576 - head.size(), ' ');
  write_text(t.root() / "exact.json", exact);
  write_text(t.root() / "over.json", exact + " ");
  SourceTable sized;
  // The oversized file goes first, while the table is empty, so anything read from it would show.
  read_skill_locks(t.root() / "over.json", sized);
  EXPECT_TRUE(sized.empty());
  read_skill_locks(t.root() / "exact.json", sized);
  EXPECT_EQ(sized.size(), 1u);
  // A FIFO and a folder are passed over without blocking.
  ::mkfifo((t.root() / "fifo.json").c_str(), 0600);
  read_skill_locks(t.root() / "fifo.json", sized);
  read_skill_locks(t.root(), sized);
  EXPECT_EQ(sized.size(), 1u);
}

}  // namespace
}  // namespace hk::kit
