// kit_bench.cpp: the kit scan and the overview view against plain work on a generated home.
//
// The fixture: a project (a git repository) with 2,020 folders in 3 levels (20, 200, 1,800)
// holding some AGENTS.md and CLAUDE.md files, 300 skills (100 of the project, 100 of the
// user for Claude, 50 for Codex of which 25 are twins of Claude ones, 50 in 5 plugins), 50
// commands (30 of the project, 20 of the user), rule folders and lock files. Measured, as
// medians over rounds after one warm-up:
//   1. list_skills_scan against a plain walk that lists the same folders and reads the same
//      bytes (every SKILL.md and command file up to 64 KiB, the lock and plugin files, the
//      rule files' metadata, the nested folders to 3 levels and 1,500 folders) without
//      parsing, sorting or merging anything;
//   2. load_kit_file (which scans again) against that plain walk plus reading the file;
//   3. load_overview_view with 500 records in overviews.json against reading and parsing
//      that file alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "core/paths.h"
#include "kit/kit_files.h"
#include "kit/kit_scan.h"
#include "kit/overview_runs.h"
#include "kit/overview_store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Creates the missing parent folders first, so fixture code can name a deep path directly. The
// stream is a temporary that closes at the end of the statement, so the text has left the
// program's buffers when the call returns.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The same name and number give the same bytes, which make_fixture uses for its twin skills.
// Thirty body lines come to about 2 KB, well under the 64 KiB that PlainWalk::read takes by
// default, so a skill is read whole.
std::string skill_text(const std::string& name, int i) {
  std::string body;
  for (int l = 0; l < 30; ++l) body += fmt::format("{}. Step {} of {}: run `make target-{}` and check it.\n", l, l, name, i);
  return fmt::format("---\nname: {}\ndescription: Does {} for the team, number {}\nargument-hint: \"[x]\"\n---\n\n# {}\n\n{}",
                     name, name, i, name, body);
}

// The project lies inside home and the plugins beside home, all of them under root, so removing
// root removes the whole fixture.
struct Fixture {
  fs::path root, home, project;
  std::vector<fs::path> plugins;
};

Fixture make_fixture(const fs::path& root) {
  Fixture f{root, root / "home", root / "home/work/app", {}};
  fs::create_directories(f.project / ".git");
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 10; ++b) {
      // One call makes the whole chain m, p, q. The loops end with 20 + 200 + 1,800 = 2,020
      // folders.
      for (int c = 0; c < 9; ++c) fs::create_directories(f.project / fmt::format("m{:02}/p{:02}/q{:02}", a, b, c));
    }
    // Five AGENTS.md files (m00, m04, m08, m12, m16) at the first level, and below one CLAUDE.md
    // in each p03, 20 in all at the second level.
    if (a % 4 == 0) write(f.project / fmt::format("m{:02}/AGENTS.md", a), "rules\n");
    write(f.project / fmt::format("m{:02}/p03/CLAUDE.md", a), "rules\n");
  }
  for (int i = 0; i < 100; ++i) {
    write(f.project / fmt::format(".claude/skills/proj-{:03}/SKILL.md", i), skill_text(fmt::format("proj-{:03}", i), i));
    write(f.home / fmt::format(".claude/skills/user-{:03}/SKILL.md", i), skill_text(fmt::format("user-{:03}", i), i));
  }
  for (int i = 0; i < 50; ++i) {
    // The first 25 are twins of Claude skills; the others are Codex's own.
    std::string name = i < 25 ? fmt::format("user-{:03}", i) : fmt::format("codex-{:03}", i);
    // For i below 25 both the name and the number equal those of a user skill above, so the two
    // SKILL.md files are byte for byte the same. From 25 on the names run codex-025 to codex-049.
    write(f.home / fmt::format(".agents/skills/{}/SKILL.md", name), skill_text(name, i));
  }
  // The commands fall into g0, g1 and g2, ten in each, one folder deep: the deepest place
  // PlainWalk::commands looks at.
  for (int i = 0; i < 30; ++i) write(f.project / fmt::format(".claude/commands/g{}/cmd-{:02}.md", i % 3, i), skill_text("c", i));
  for (int i = 0; i < 20; ++i) write(f.home / fmt::format(".claude/commands/ucmd-{:02}.md", i), skill_text("u", i));
  std::string installed = "{\"plugins\": {";
  for (int p = 0; p < 5; ++p) {
    fs::path dir = root / fmt::format("plugins/plug{}", p);
    f.plugins.push_back(dir);
    for (int s = 0; s < 10; ++s) write(dir / fmt::format("skills/s{}/SKILL.md", s), skill_text(fmt::format("s{}", s), s));
    // Doubled braces are format escapes for single ones, and the comma goes before every entry but
    // the first. For p = 0 this adds "plug0@market": [{"installPath": "<root>/plugins/plug0"}].
    installed += fmt::format("{}\"plug{}@market\": [{{\"installPath\": \"{}\"}}]", p ? "," : "", p, dir.string());
  }
  // This tail is plain text and not a format string, so both braces are written: one closes the
  // plugin list, the other the document.
  write(f.home / ".claude/plugins/installed_plugins.json", installed + "}}");
  write(f.home / ".claude/settings.json", "{\"enabledPlugins\": {}}");
  std::string lock = "{\"skills\": {";
  // Only proj-000 to proj-039 get a lock entry; the other 60 project skills have none.
  for (int i = 0; i < 40; ++i) {
    lock += fmt::format("{}\"proj-{:03}\": {{\"source\": \"https://github.com/acme/skills.git\", \"skillPath\": \"skills/proj-{:03}/SKILL.md\"}}",
                        i ? "," : "", i, i);
  }
  write(f.project / "skills-lock.json", lock + "}}");
  write(f.home / ".agents/.skill-lock.json", "{\"skills\": {\"user-001\": {\"source\": \"gh:me/mine\"}}}");
  write(f.project / "CLAUDE.md", "rules\n");
  write(f.project / "AGENTS.md", "rules\n");
  for (int i = 0; i < 10; ++i) write(f.project / fmt::format(".claude/rules/r{}.md", i), "rule\n");
  write(f.home / ".claude/CLAUDE.md", "mine\n");
  return f;
}

// The plain walk: the same listings and reads with nothing parsed, sorted or merged.
struct PlainWalk {
  // The counters grow over the life of the object and run() does not clear them, so counts for a
  // single walk need a fresh PlainWalk.
  std::size_t bytes = 0;
  std::size_t folders = 0;
  std::vector<char> buffer = std::vector<char>(65'536);

  // Names with their kind from the listing: true for a folder (links are looked up).
  std::vector<std::pair<std::string, bool>> list(const fs::path& dir) {
    // A folder that can't be opened gives an empty list and is not counted, so callers may pass
    // paths that don't exist, such as the project's .agents/skills.
    std::vector<std::pair<std::string, bool>> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    ++folders;
    while (auto* e = ::readdir(d)) {
      // Leaves out "." and ".." and also hidden folders, so the nested walk never enters .git or
      // .claude. Those are reached only by the explicit paths in run().
      if (e->d_name[0] == '.') continue;
      bool folder = e->d_type == DT_DIR;
      // Only links and entries of unknown type cost an extra stat, which follows the link; for the
      // rest the listing already tells the kind.
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) folder = is_dir(dir / e->d_name);
      names.emplace_back(e->d_name, folder);
    }
    ::closedir(d);
    return names;
  }
  // Takes at most limit bytes with one read call, and a missing file adds nothing. O_NONBLOCK
  // keeps the open from waiting if the path turns out to be a pipe.
  void read(const fs::path& file, std::size_t limit = 65'536) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    ::fstat(fd, &st);
    // Grows to 1 MiB for the lock and plugin files and stays that size for later reads.
    if (buffer.size() < limit) buffer.resize(limit);
    ssize_t n = ::read(fd, buffer.data(), limit);
    if (n > 0) bytes += static_cast<std::size_t>(n);
    ::close(fd);
  }
  bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Looks one level down only. A folder without SKILL.md costs a failed open and nothing more.
  void skills(const fs::path& dir) {
    for (const auto& [n, folder] : list(dir)) {
      if (folder) read(dir / n / "SKILL.md");
    }
  }
  // Depth counts the levels of folders listed: with 2, dir and its direct subfolders are listed
  // and anything deeper is ignored. The rule folders are walked with it too.
  void commands(const fs::path& dir, int depth = 2) {
    for (const auto& [n, folder] : list(dir)) {
      if (folder) {
        if (depth > 1) commands(dir / n, depth - 1);
      } else if (n.ends_with(".md")) {
        read(dir / n);
      }
    }
  }
  int budget = 1500;
  // Goes depth first with one budget for the whole recursion. Each m folder of the fixture holds 1
  // + 10 + 90 = 101 folders, so 1,500 covers 14 of them completely and 86 folders of a fifteenth.
  void nested(const fs::path& dir, int level) {
    for (const auto& [n, folder] : list(dir)) {
      fs::path sub = dir / n;
      if (!folder || budget == 0) continue;
      --budget;
      // The results are dropped: only the time of the two lookups matters here, whether or not the
      // files exist.
      struct stat st {};
      ::stat((sub / "CLAUDE.md").c_str(), &st);
      ::stat((sub / "AGENTS.md").c_str(), &st);
      // Folders of the third level are looked into for the two files but not listed themselves.
      if (level < 3) nested(sub, level + 1);
    }
  }
  void run(const Fixture& f) {
    read(f.project / "skills-lock.json", 1 << 20);
    read(f.home / ".agents/.skill-lock.json", 1 << 20);
    skills(f.project / ".claude/skills");
    commands(f.project / ".claude/commands");
    skills(f.project / ".agents/skills");
    skills(f.home / ".claude/skills");
    commands(f.home / ".claude/commands");
    skills(f.home / ".agents/skills");
    skills(f.home / ".codex/skills");
    read(f.home / ".claude/plugins/installed_plugins.json", 1 << 20);
    read(f.home / ".claude/settings.json", 1 << 20);
    // The folders come from the fixture and not from installed_plugins.json, which was read above
    // but is never parsed here.
    for (const auto& p : f.plugins) {
      skills(p / "skills");
      commands(p / "commands");
    }
    struct stat st {};
    for (const char* name : {"CLAUDE.md", "CLAUDE.local.md", ".claude/CLAUDE.md", "AGENTS.md", "GEMINI.md",
                             ".cursorrules", ".github/copilot-instructions.md"}) {
      ::stat((f.project / name).c_str(), &st);
    }
    commands(f.project / ".claude/rules");
    commands(f.project / ".cursor/rules");
    // nested() uses the budget up, so it is refilled here and run() can be repeated on one object.
    budget = 1500;
    nested(f.project, 1);
    ::stat((f.home / ".claude/CLAUDE.md").c_str(), &st);
    commands(f.home / ".claude/rules");
    ::stat((f.home / ".codex/AGENTS.md").c_str(), &st);
  }
};

// Runs the two alternately, so a busy machine slows both alike; their medians.
std::pair<double, double> paired_ms(int rounds, const std::function<void()>& a, const std::function<void()>& b) {
  // One untimed call of each fills the file caches, so the first timed round is not slower than
  // the rest.
  a();
  b();
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    a();
    ta.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    b();
    tb.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  // With 31 rounds this is index 15, the 16th smallest time. An even count would give the upper of
  // the two middle ones. There must be at least one round, and each median is picked on its own,
  // so the two may come from different rounds.
  return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

std::string big_text(const std::string& word, int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += fmt::format("- {} line {} with `a command --flag` and a path `src/x/{}.ts`\n", word, i, i);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  auto tmp = hk::make_private_temp_dir("hk-kit-bench-");
  if (!tmp) return 1;
  fs::path root = *tmp;
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  // HOME and the XDG folders already point into the temporary tree, so code that looks them up
  // from here on gets the fixture and not the user's own files.
  Fixture f = make_fixture(root);
  const int rounds = 31;
  // "kit scan" repeats the scan alone, for a profiler.
  if (argc > 1 && std::string(argv[1]) == "scan") {
    for (int i = 0; i < 200; ++i) (void)hk::kit::list_skills_scan(f.project, f.home);
    return 0;
  }

  PlainWalk plain;
  // Untimed, for the folder and byte counts in the printed line.
  plain.run(f);
  auto list = hk::kit::list_skills_scan(f.project, f.home);
  fmt::print("fixture: {} entries, {} rules; the plain walk lists {} folders and reads {} bytes\n", list.skills.size(),
             list.rules.size(), plain.folders, plain.bytes);

  // Each round makes a new PlainWalk, so its buffer allocation is part of the walk's time.
  auto [scan, walk] = paired_ms(
      rounds, [&] { (void)hk::kit::list_skills_scan(f.project, f.home); }, [&] { PlainWalk w; w.run(f); });
  fmt::print("list_skills:   {:8.2f} ms   plain walk {:8.2f} ms   ratio {:.2f} (bound 1.5)\n", scan, walk, scan / walk);

  std::string file = (f.project / ".claude/skills/proj-050/SKILL.md").string();
  auto [kit_read, walk_read] = paired_ms(
      rounds,
      [&] {
        auto read = hk::kit::load_kit_file(f.project, f.home, file);
        // A failed load would end early and pass for a fast one, so the run stops instead.
        if (!read) std::abort();
      },
      [&] {
        PlainWalk w;
        w.run(f);
        (void)hk::read_file(file);
      });
  fmt::print("read_kit_file: {:8.2f} ms   plain walk {:8.2f} ms   ratio {:.2f} (bound 1.5)\n", kit_read, walk_read,
             kit_read / walk_read);

  hk::kit::SavedMap map;
  for (int i = 0; i < 500; ++i) {
    hk::kit::Saved s;
    s.overview = big_text("overview", 20);
    s.setup = big_text("setup", 15);
    s.head = "abc1234";
    // Each record is one millisecond newer than the one before, so no two of the 500 share a time.
    s.made = 1'700'000'000'000ULL + static_cast<std::uint64_t>(i);
    s.agent = "claude";
    s.ideas = std::vector<hk::kit::Idea>{{"run-dev", "Start it", big_text("idea", 10)}, {"check", "Check", big_text("c", 10)}};
    std::vector<hk::kit::Check> checks;
    for (int c = 0; c < 8; ++c) checks.push_back({fmt::format("c{}", c), "Tool", "tool --version", "apt install tool", "ok", "found", false});
    s.checks = std::move(checks);
    s.checked = 1'700'000'000'000ULL;
    map.emplace(fmt::format("/work/project-{:03}", i), std::move(s));
  }
  // Files a copy of the first record under the fixture project's path, so that load_overview_view
  // has something to find. The file then holds 501 records.
  map.emplace(f.project.string(), map.begin()->second);
  hk::kit::write_overviews(hk::kit::overviews_path(), map);
  auto size = fs::file_size(hk::kit::overviews_path());
  auto [view, parse] = paired_ms(
      rounds,
      [&] {
        auto v = hk::kit::load_overview_view(f.project.string());
        // Without a saved record the view would have less to do and the ratio would mean nothing.
        if (!v.saved) std::abort();
      },
      [&] {
        auto text = hk::read_file(hk::kit::overviews_path());
        auto json = hk::parse_json(*text);
        if (!json) std::abort();
      });
  fmt::print("get_overview:  {:8.2f} ms   parsing overviews.json ({} records, {} bytes) {:8.2f} ms   ratio {:.2f} (bound 2)\n",
             view, map.size(), size, parse, view / parse);
  // With an error code the removal doesn't throw, so leftovers in the temporary folder don't
  // change the exit status.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
