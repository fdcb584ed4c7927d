/*
 * Exercises reading, saving, timing, revealing and creating kit files on real files in a temporary
 * home. A read returns the text with a stamp, a save must hand that stamp back, and it is refused
 * once the file has changed; stat_kit_file gives the current stamp of a file opened earlier. The
 * tests use racing threads, shell edits that restore the time, and symbolic links to check that no
 * other text is overwritten and that nothing outside the kit's folders is reached. Creation has
 * the same limits and also refuses names already taken.
 */
#include "kit/kit_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <latch>
#include <thread>

#include "core/runtime.h"
#include "kit/kit_places.h"
#include "kit/kit_scan.h"
#include "support/temp_home.h"

namespace hk::kit {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::sh;
using testing::TempHome;
using testing::write_text;

// A project with one skill and one rules file, a plugin skill, and a user rule in the home.
// Members are initialised in the order they are declared, so `t` must stay first: the paths below
// are built from it.
struct FilesHome {
  TempHome t;
  fs::path home = t.home();
  fs::path project = t.root() / "proj";
  fs::path skill = project / ".claude/skills/deploy/SKILL.md";
  fs::path plugin_skill = t.root() / "plugins/docs/skills/intro/SKILL.md";

  FilesHome() {
    write_text(skill, "---\nname: deploy\n---\nShip\n");
    write_text(project / "CLAUDE.md", "# rules\n");
    write_text(plugin_skill, "intro\n");
    // This entry is what makes the plugin's skill part of the listing, because its folder lies
    // outside both the project and the home.
    write_text(home / ".claude/plugins/installed_plugins.json",
               R"({"plugins": {"docs@m": {"installPath": ")" + (t.root() / "plugins/docs").string() + R"("}}})");
    write_text(home / ".codex/AGENTS.md", "codex rules\n");
  }
};

// Moves the file's modification time away from any time a read could have seen.
void touch_later(const fs::path& path, const std::string& text) {
  // The text goes first, since writing it would reset a time set earlier.
  write_text(path, text);
  struct timespec times[2] = {{0, UTIME_OMIT}, {2'000'000'000, 123'456'789}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Only the exact path strings that the listing gives are accepted, not other spellings of the same
// file.
TEST(KitFiles, ReadChecksTheListingExactly) {
  FilesHome h;
  auto read = load_kit_file(h.project, h.home, h.skill.string());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "---\nname: deploy\n---\nShip\n");
  EXPECT_FALSE(read->read_only);
  // The read and kit_file_stamp must agree, because a save compares the stamp it is given with the
  // file's present state.
  EXPECT_EQ(read->modified, kit_file_stamp(h.skill));
  EXPECT_GT(read->modified, 0);
  // The stamp reaches the interface as a JSON number, which a browser keeps exact to 2^53.
  EXPECT_LT(read->modified, std::int64_t{1} << 53);

  auto plugin = load_kit_file(h.project, h.home, h.plugin_skill.string());
  ASSERT_TRUE(plugin) << plugin.error();
  EXPECT_TRUE(plugin->read_only);
  auto codex = load_kit_file(h.project, h.home, (h.home / ".codex/AGENTS.md").string());
  ASSERT_TRUE(codex) << codex.error();
  // The same file was just opened by its absolute path. The tilde is not expanded, so this form
  // matches nothing in the listing.
  EXPECT_EQ(load_kit_file(h.project, h.home, "~/.codex/AGENTS.md").error(), kNotKitFile);

  std::string s = h.skill.string();
  // The first two lead to the listed skill with a doubled slash and a trailing slash. They are
  // refused because paths are compared as text, without tidying them first.
  for (std::string refused : {s.substr(0, s.find("/.claude")) + "//.claude/skills/deploy/SKILL.md", s + "/",
                              (h.project / "notes.md").string(), std::string("/etc/passwd"), std::string("")}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(load_kit_file(h.project, h.home, refused).error(), kNotKitFile);
  }
}

TEST(KitFiles, SizeRules) {
  FilesHome h;
  fs::path rule = h.project / ".claude/rules/big.md";
  // The limit is inclusive: 1,048,576 bytes, exactly 1 MiB, still opens, and one byte more is
  // refused.
  write_text(rule, std::string(1'048'576, 'a'));
  auto exact = load_kit_file(h.project, h.home, rule.string());
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->text.size(), 1'048'576u);
  write_text(rule, std::string(1'048'577, 'a'));
  EXPECT_EQ(load_kit_file(h.project, h.home, rule.string()).error(), kTooBig);

  // A save of more than 1 MiB is refused before anything is written.
  auto before = load_kit_file(h.project, h.home, h.skill.string());
  ASSERT_TRUE(before);
  // The stamp is the current one, so the size alone causes the refusal.
  auto saved = write_kit_file(h.project, h.home, h.skill.string(), std::string(1'048'577, 'b'), before->modified);
  EXPECT_EQ(saved.error(), kTooBig);
  EXPECT_EQ(read_text(h.skill), "---\nname: deploy\n---\nShip\n");

  // The byte 0xFF can't occur in UTF-8. The file is small again here, so the error comes from the
  // encoding check and not from the size.
  write_text(rule, "bad \xff utf8");
  EXPECT_EQ(load_kit_file(h.project, h.home, rule.string()).error(), "stream did not contain valid UTF-8");
}

TEST(KitFiles, SaveWithTheChangeCheck) {
  FilesHome h;
  auto opened = load_kit_file(h.project, h.home, h.skill.string());
  ASSERT_TRUE(opened);
  // The answer of a save carries the new text and stamp, so the editor can save again without
  // reading in between.
  auto saved = write_kit_file(h.project, h.home, h.skill.string(), "mine\n", opened->modified);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->text, "mine\n");
  EXPECT_EQ(read_text(h.skill), "mine\n");

  // Another program changes the file: a save with the old time is refused and keeps its text.
  touch_later(h.skill, "theirs\n");
  EXPECT_EQ(write_kit_file(h.project, h.home, h.skill.string(), "mine again\n", saved->modified).error(),
            kChangedOnDisk);
  EXPECT_EQ(read_text(h.skill), "theirs\n");
  // With the time of a fresh read it goes through, and the answer carries the new time.
  auto fresh = load_kit_file(h.project, h.home, h.skill.string());
  ASSERT_TRUE(fresh);
  auto again = write_kit_file(h.project, h.home, h.skill.string(), "mine again\n", fresh->modified);
  ASSERT_TRUE(again) << again.error();
  // The returned stamp must be that of the file as it now lies on disk. A stamp taken before the
  // write would make the editor's next save fail.
  EXPECT_EQ(again->modified, kit_file_stamp(h.skill));
  EXPECT_EQ(read_text(h.skill), "mine again\n");
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(h.skill.parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"SKILL.md"});

  // Plugin files are read only, even with the right time.
  EXPECT_EQ(write_kit_file(h.project, h.home, h.plugin_skill.string(), "x", kit_file_stamp(h.plugin_skill)).error(),
            kPluginReadOnly);
  EXPECT_EQ(read_text(h.plugin_skill), "intro\n");
  // A path outside the listing is refused before anything is written, so a save can't create a
  // file. Creation goes through new_skill and new_rule.
  EXPECT_EQ(write_kit_file(h.project, h.home, (h.project / "x.md").string(), "x", 0).error(), kNotKitFile);
  EXPECT_FALSE(fs::exists(h.project / "x.md"));
}

TEST(KitFiles, StatAnswersForOpenedFilesAndRevealShowsTheRealFile) {
  FilesHome h;
  fs::path gone = h.project / ".claude/rules/gone.md";
  write_text(gone, "soon gone\n");
  // Opening the files is what allows stat_kit_file to answer for them later, since it gets a path
  // but no project to check against. The second file is removed only afterwards, so it counts as
  // opened.
  for (const auto& p : {h.skill, gone}) ASSERT_TRUE(load_kit_file(h.project, h.home, p.string()));
  fs::remove(gone);
  struct StatCase {
    std::string path;
    std::optional<std::int64_t> stamp;  // none: refused with `refusal`
    std::string refusal = {};
  };
  // The path's form is checked first: it must be absolute and have a kit file's ending, which
  // "x.md.bak" lacks although it contains ".md". A path of the right form must then have been
  // opened. An opened file that is gone gives 0 and not an error, so the editor can tell that it
  // was deleted.
  for (const auto& c : std::vector<StatCase>{
           {h.skill.string(), kit_file_stamp(h.skill)},
           {gone.string(), 0},
           // A kit file nobody opened here, although it is listed.
           {(h.project / "CLAUDE.md").string(), std::nullopt, kNotOpened},
           {(h.project / "missing.md").string(), std::nullopt, kNotOpened},
           {"proj/CLAUDE.md", std::nullopt, kNotKitPath},
           {(h.project / "notes.txt").string(), std::nullopt, kNotKitPath},
           {(h.project / "x.md.bak").string(), std::nullopt, kNotKitPath}}) {
    SCOPED_TRACE(c.path);
    auto stamp = stat_kit_file(c.path);
    if (!c.stamp) {
      EXPECT_EQ(stamp.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(stamp) << stamp.error();
    EXPECT_EQ(*stamp, *c.stamp);
  }
  // CLAUDE.md was not opened here, so revealing depends on the listing and not on an earlier read.
  // The answer is the canonical path, with links resolved.
  auto shown = kit_file_to_reveal(h.project, h.home, (h.project / "CLAUDE.md").string());
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(*shown, fs::canonical(h.project / "CLAUDE.md"));
  EXPECT_EQ(kit_file_to_reveal(h.project, h.home, "/etc/hosts").error(), kNotKitFile);
}

// Two editors saving from the same read: whatever the timing, exactly one save lands and the
// other is told the file changed, so no caller is told "saved" for a text that is gone.
TEST(KitFiles, TwoSavesFromOneReadNeverBothLand) {
  FilesHome h;
  // Each round needs a new read, because the save of the round before changed the stamp. Many
  // rounds give the two threads a chance to interleave in different ways.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    auto opened = load_kit_file(h.project, h.home, h.skill.string());
    ASSERT_TRUE(opened) << opened.error();
    // Each thread writes its own element, and the main thread reads them after both joins, so the
    // array needs no lock.
    std::expected<KitFile, std::string> results[2];
    // Holds both threads until the second has arrived, so the two saves start as close together as
    // possible.
    std::latch start(2);
    auto save = [&](int i) {
      start.arrive_and_wait();
      // Both texts are 9 bytes long, so the size can't tell the loser that the other save landed.
      results[i] = write_kit_file(h.project, h.home, h.skill.string(), "editor " + std::to_string(i) + "\n",
                                  opened->modified);
    };
    std::thread a(save, 0);
    std::thread b(save, 1);
    a.join();
    b.join();
    int saved = 0;
    for (int i = 0; i < 2; ++i) {
      if (results[i]) {
        ++saved;
        // The loser must not have touched the file, so after both joins it still holds the
        // winner's text.
        EXPECT_EQ(read_text(h.skill), "editor " + std::to_string(i) + "\n");
      } else {
        EXPECT_EQ(results[i].error(), kChangedOnDisk);
      }
    }
    // Zero is as wrong as two: refusing both would lose an edit that nothing conflicted with.
    ASSERT_EQ(saved, 1);
  }
}

// Other programs that edit a file and keep its modification time are still seen, by
// stat_kit_file (the editor's banner) and by the save, and their text is kept.
TEST(KitFiles, EditsThatKeepTheModificationTimeAreSeen) {
  struct EditCase {
    const char* what;
    std::string line;  // run in the skill's folder, on SKILL.md
    std::string text;  // the file's text after it
  };
  // The shell receives \n as a real newline inside the single quotes. In the last case "swap!" is
  // as long as the opened "mine!" and has the same time, so neither size nor modification time
  // gives the change away; the stamp has to depend on more than these two.
  const std::vector<EditCase> edits = {
      {"longer text, time put back with touch -r", "cp -p SKILL.md old && printf 'theirs, longer\n' > SKILL.md && touch -r old SKILL.md && rm old",
       "theirs, longer\n"},
      {"same size in place, time put back with touch -r", "cp -p SKILL.md old && printf 'THEIRS\n' > SKILL.md && touch -r old SKILL.md && rm old",
       "THEIRS\n"},
      {"cp -p of a file given the same time", "printf 'copied\n' > new && touch -r SKILL.md new && cp -p new SKILL.md && rm new",
       "copied\n"},
      {"a new file renamed over it with the same time",
       "printf 'swap!\n' > new && touch -r SKILL.md new && mv new SKILL.md", "swap!\n"},
  };
  for (const auto& c : edits) {
    SCOPED_TRACE(c.what);
    FilesHome h;
    write_text(h.skill, "mine!\n");
    auto opened = load_kit_file(h.project, h.home, h.skill.string());
    ASSERT_TRUE(opened) << opened.error();
    struct stat before {};
    ASSERT_EQ(::stat(h.skill.c_str(), &before), 0);
    sh(h.skill.parent_path(), c.line);
    struct stat after {};
    ASSERT_EQ(::stat(h.skill.c_str(), &after), 0);
    // Makes sure that the shell line really kept the time, down to the nanosecond. Otherwise a
    // stamp made of the modification time alone would pass this test.
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    auto stamp = stat_kit_file(h.skill.string());
    ASSERT_TRUE(stamp) << stamp.error();
    // The stamp must differ before any save is tried, because the editor's banner relies on this
    // comparison.
    EXPECT_NE(*stamp, opened->modified);
    EXPECT_EQ(write_kit_file(h.project, h.home, h.skill.string(), "mine, edited\n", opened->modified).error(),
              kChangedOnDisk);
    EXPECT_EQ(read_text(h.skill), c.text);
  }
}

// A cloned repository decides where its links lead: only what really lies in the kit's
// folders is listed, read, timed or saved, and links that stay inside keep working.
TEST(KitFiles, ReadsAndSavesStayInsideTheKitFolders) {
  FilesHome h;
  // "proj-other" begins with "proj", so a check that compares path strings without regard to the
  // separator would take this file for one of the project's.
  fs::path sibling = h.t.root() / "proj-other/x.md";
  write_text(sibling, "the other project\n");
  // Lies beside the listed .codex/AGENTS.md, to show that being in an agent folder is not enough
  // to be a kit file.
  write_text(h.home / ".codex/auth.json", "{\"token\": \"secret\"}\n");
  fs::path dotfiles = h.t.root() / "dotfiles/pdf";
  write_text(dotfiles / "SKILL.md", "---\nname: pdf\n---\n");
  fs::create_directories(h.home / ".claude/skills");
  // Here the skill's folder is the link and SKILL.md inside it is a plain file, so looking at the
  // last path component alone would miss it.
  fs::create_directory_symlink(dotfiles, h.home / ".claude/skills/pdf");
  fs::create_directories(h.project / ".cursor/rules");
  fs::create_directories(h.project / ".claude/rules");
  // FilesHome created this file, and create_symlink fails on a name that is taken.
  fs::remove(h.project / "CLAUDE.md");

  struct LinkCase {
    const char* what;
    fs::path link;    // a listed kit path
    fs::path target;  // where it leads
  };
  const std::vector<LinkCase> refused = {
      {"CLAUDE.md linked to /etc/passwd", h.project / "CLAUDE.md", "/etc/passwd"},
      {"a rule linked to /proc/self/environ", h.project / ".cursor/rules/env.mdc", "/proc/self/environ"},
      {"a rule linked into a sibling folder whose name starts like the project's", h.project / "CLAUDE.local.md",
       sibling},
      {"a rule linked to a file of the user's agent folders that is no kit file", h.project / ".cursorrules",
       h.home / ".codex/auth.json"},
      {"a user skill whose folder links out of ~/.claude", h.home / ".claude/skills/pdf/SKILL.md", ""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // An empty target marks the case whose link was made above.
    if (!c.target.empty()) fs::create_symlink(c.target, c.link);
    // Every way in is tried with the same link: listing, reading, saving, revealing and timing.
    // Leaving it out of the listing alone would not help if another call accepted the path.
    auto list = list_skills_scan(h.project, h.home);
    for (const auto& r : list.rules) EXPECT_NE(r.path, c.link.string());
    for (const auto& e : list.skills) EXPECT_NE(e.path, c.link.string());
    EXPECT_EQ(load_kit_file(h.project, h.home, c.link.string()).error(), kNotKitFile);
    // The stamp is taken at this moment, so an outdated one can't be the reason for the refusal.
    EXPECT_EQ(write_kit_file(h.project, h.home, c.link.string(), "x\n", kit_file_stamp(c.link)).error(), kNotKitFile);
    EXPECT_EQ(kit_file_to_reveal(h.project, h.home, c.link.string()).error(), kNotKitFile);
    // A refused read must not count as opening the file, or its stamp would become available here.
    EXPECT_EQ(stat_kit_file(c.link.string()).error(), kNotOpened);
  }
  // The targets of the attempted saves still hold their text.
  EXPECT_EQ(read_text(sibling), "the other project\n");
  EXPECT_EQ(read_text(dotfiles / "SKILL.md"), "---\nname: pdf\n---\n");
  EXPECT_EQ(stat_kit_file(sibling.string()).error(), kNotOpened);

  // Links that stay inside: a rule linked to a file elsewhere in the project, and one linked
  // to the user's own rules. Both are read and saved through; the links stay.
  write_text(h.project / "docs/rules.md", "project rules\n");
  // A relative link is resolved from the folder it lies in: two steps up from .claude/rules is the
  // project, so this leads to docs/rules.md.
  fs::create_symlink("../../docs/rules.md", h.project / ".claude/rules/team.md");
  write_text(h.home / ".claude/rules/shared.md", "shared\n");
  // The target is outside the project but in the user's own rules folder, which also belongs to
  // the kit.
  fs::create_symlink(h.home / ".claude/rules/shared.md", h.project / "AGENTS.md");
  for (const auto& [link, target] : {std::pair{h.project / ".claude/rules/team.md", h.project / "docs/rules.md"},
                                     std::pair{h.project / "AGENTS.md", h.home / ".claude/rules/shared.md"}}) {
    SCOPED_TRACE(link.string());
    auto opened = load_kit_file(h.project, h.home, link.string());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->text, read_text(target));
    auto stamp = stat_kit_file(link.string());
    ASSERT_TRUE(stamp) << stamp.error();
    EXPECT_EQ(*stamp, opened->modified);
    auto saved = write_kit_file(h.project, h.home, link.string(), "edited\n", opened->modified);
    ASSERT_TRUE(saved) << saved.error();
    // Replacing the path itself would turn the link into a plain file and leave the target as it
    // was. Checking both shows that the save went through the link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(target), "edited\n");
  }

  // An opened file whose link is then turned to the outside is no longer timed.
  fs::remove(h.project / "AGENTS.md");
  // AGENTS.md was opened in the loop above, so it passes the check for opened files. The refusal
  // is kOutsideKit because the link is followed again on each call.
  fs::create_symlink("/proc/self/environ", h.project / "AGENTS.md");
  EXPECT_EQ(stat_kit_file((h.project / "AGENTS.md").string()).error(), kOutsideKit);
}

TEST(NewSkill, NamesTextsAndRefusals) {
  TempHome t;
  fs::path p = t.root() / "p";
  fs::create_directories(p);
  // The slashes after the project and the spaces around the name are dropped, and the name is
  // lowercased. The heading is made from the result: release-notes becomes "Release Notes".
  auto made = new_skill(p.string() + "//", t.home(), "  Release-Notes ", std::nullopt);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, (p / ".claude/skills/release-notes/SKILL.md").string());
  EXPECT_EQ(read_text(*made),
            "---\nname: release-notes\ndescription: What this skill does, and when Claude should use it\n"
            "argument-hint: \"[optional input]\"\n---\n\n# Release Notes\n\n1. First step\n2. Next step\n");
  EXPECT_EQ(new_skill(p.string(), t.home(), "release-notes", "other").error(), "/release-notes already exists in this folder");
  // The template begins with three hyphens, so the refused text "other" did not replace it.
  EXPECT_EQ(read_text(*made).substr(0, 3), "---");

  // Blank lines and spaces around a given text are trimmed and one newline is added at the end.
  // Text that is blank after trimming counts as none, so the next case gets the template.
  auto text = new_skill(p.string(), t.home(), "one", "\n\n  one line  \n\n");
  ASSERT_TRUE(text);
  EXPECT_EQ(read_text(*text), "one line\n");
  auto blank = new_skill(p.string(), t.home(), "blank", "   ");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(read_text(*blank).starts_with("---\nname: blank\n"));
  // A folder without a SKILL.md does not count as an existing skill, so the file is created inside
  // it.
  fs::create_directories(p / ".claude/skills/folder-only");
  EXPECT_TRUE(new_skill(p.string(), t.home(), "folder-only", std::nullopt));

  const std::string bad = "Use lowercase letters, digits and hyphens, like release-notes";
  for (const std::string& name : std::vector<std::string>{"-notes", "notes-", "release_notes", std::string(65, 'a'), "", "  "}) {
    SCOPED_TRACE(name);
    // The project folder does not exist, yet the message is about the name: the name is checked
    // before the folder.
    EXPECT_EQ(new_skill("/nonexistent", t.home(), name, std::nullopt).error(), bad);
  }
  // Names that are paths, or parts of one, are refused in a real folder and create nothing.
  fs::path fresh = t.root() / "fresh";
  // This folder has to exist, because only then does its being empty afterwards show that the
  // names created nothing.
  fs::create_directories(fresh);
  for (const std::string& name : std::vector<std::string>{"..", ".", "a.b", "../x", "a/b", "...", ".hidden"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(new_skill(fresh.string(), t.home(), name, std::nullopt).error(), bad);
  }
  EXPECT_TRUE(fs::is_empty(fresh));
  EXPECT_EQ(new_skill(p.string(), t.home(), "big", std::string(1'048'577, 'x')).error(), "That skill is over 1 MB");
  // The message shows the folder without the trailing slash it was given.
  EXPECT_EQ(new_skill((t.root() / "nope/").string(), t.home(), "ok", std::nullopt).error(),
            (t.root() / "nope").string() + " is not a folder");
}

TEST(NewRule, NamesTemplatesAndRefusals) {
  TempHome t;
  fs::path p = t.root() / "my-app";
  fs::create_directories(p);
  struct RuleCase {
    std::string name;
    std::string relative;
    std::string text;
  };
  // CLAUDE.md and AGENTS.md in exactly this case go to the top of the project and take the
  // folder's name as heading; "claude.md" is an ordinary rule. For the others each .md ending is
  // dropped, letters are lowercased and spaces become hyphens, so "Testing Notes.md" gives
  // testing-notes.md and "x.md.md" gives x.md. A hyphen at the end is allowed here, unlike in
  // skill names.
  for (const auto& c : std::vector<RuleCase>{
           {"CLAUDE.md", "CLAUDE.md", "# my-app\n\nHow Claude should work in this folder:\n\n- \n"},
           {" AGENTS.md ", "AGENTS.md", "# my-app\n\nHow Codex and other agents should work in this folder:\n\n- \n"},
           {"Testing Notes.md", ".claude/rules/testing-notes.md", "# Testing Notes\n\n- \n"},
           {"claude.md", ".claude/rules/claude.md", "# Claude\n\n- \n"},
           {"notes-", ".claude/rules/notes-.md", "# Notes\n\n- \n"},
           {"x.md.md", ".claude/rules/x.md", "# X\n\n- \n"}}) {
    SCOPED_TRACE(c.name);
    auto made = new_rule(p.string(), t.home(), c.name);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, (p / c.relative).string());
    EXPECT_EQ(read_text(p / c.relative), c.text);
  }
  // Replaces the template from the loop with a text of its own, so that an overwrite by the
  // refused call would show.
  write_text(p / "CLAUDE.md", "kept\n");
  EXPECT_EQ(new_rule(p.string(), t.home(), "CLAUDE.md").error(), "CLAUDE.md already exists");
  EXPECT_EQ(read_text(p / "CLAUDE.md"), "kept\n");
  // Without the ending, this name leads to the file that "Testing Notes.md" created, and the two
  // must collide.
  EXPECT_EQ(new_rule(p.string(), t.home(), "testing-notes").error(), ".claude/rules/testing-notes.md already exists");
  const std::string bad = "Use CLAUDE.md, AGENTS.md, or a name with lowercase letters, digits and hyphens";
  // ".md" is refused because nothing is left once its ending is dropped.
  for (const std::string& name : std::vector<std::string>{"   ", ".md", "-x", "a_b", std::string(65, 'a')}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(new_rule(p.string(), t.home(), name).error(), bad);
  }
  EXPECT_EQ(new_rule((t.root() / "none").string(), t.home(), "CLAUDE.md").error(), (t.root() / "none").string() + " is not a folder");
}

// A .claude folder, or its skills or rules folder, that is a link: creations follow it only
// while it stays in the kit's folders, and never make a folder or file elsewhere.
TEST(NewSkill, CreationsFollowLinksOnlyInsideTheKitFolders) {
  struct CreateCase {
    const char* what;
    fs::path link;    // relative to the project
    fs::path target;  // relative to the temporary root
    bool skill_made;  // else refused with kCreateOutside
    bool rule_made;
  };
  // "p-other" also begins with the project's path as a string.
  const std::vector<CreateCase> cases = {
      {".claude linked out of the project", ".claude", "elsewhere", false, false},
      {".claude/skills linked to a sibling folder", ".claude/skills", "p-other", false, true},
      {".claude/rules linked to a sibling folder", ".claude/rules", "p-other", true, false},
      {".claude linked to a folder inside the project", ".claude", "p/shared", true, true},
      {".claude/skills linked to the user's skills", ".claude/skills", "home/.claude/skills", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new home, so links and files of one can't affect the next.
    TempHome t;
    fs::path p = t.root() / "p";
    // Creates the folder around the link but not the link's own name, which must be free. For
    // ".claude" the parent is empty and this is the project itself.
    fs::create_directories(p / c.link.parent_path());
    // The target exists, so a refusal is about where the link leads and not about a dangling link.
    fs::create_directories(t.root() / c.target);
    fs::create_directory_symlink(t.root() / c.target, p / c.link);
    auto skill = new_skill(p.string(), t.home(), "notes", std::nullopt);
    auto rule = new_rule(p.string(), t.home(), "style");
    if (c.skill_made) {
      ASSERT_TRUE(skill) << skill.error();
      // The returned path goes through the link as the project sees it, and is not the resolved
      // target.
      EXPECT_EQ(*skill, (p / ".claude/skills/notes/SKILL.md").string());
      EXPECT_TRUE(read_text(*skill).starts_with("---\nname: notes\n"));
    } else {
      EXPECT_EQ(skill.error(), kCreateOutside);
    }
    if (c.rule_made) {
      ASSERT_TRUE(rule) << rule.error();
      EXPECT_EQ(read_text(*rule), "# Style\n\n- \n");
    } else {
      EXPECT_EQ(rule.error(), kCreateOutside);
    }
    // Where one of the two is still allowed, as with a rule beside a linked skills folder, it
    // lands in the project's real .claude folder. So the target must be empty in those cases too,
    // without even a leftover folder.
    if (!c.skill_made || !c.rule_made) {
      EXPECT_TRUE(fs::is_empty(t.root() / c.target));
    }
  }
}

TEST(NewSkill, RacingCreatorsNeverOverwrite) {
  TempHome t;
  fs::path p = t.root() / "p";
  fs::create_directories(p);
  // Many creators of the same skill at once: exactly one wins and its text is the file's.
  std::vector<std::expected<std::string, std::string>> results(8);
  std::vector<std::function<void()>> pieces;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // `i` is captured by value so that each piece keeps its own slot and text; by reference it
    // would follow the loop variable. The slots are separate elements, so the pieces share no
    // result.
    pieces.emplace_back([&, i] { results[i] = new_skill(p.string(), t.home(), "race", "text " + std::to_string(i)); });
  }
  // The results are read right after this call without a lock, so it must not return before all
  // pieces are done.
  run_all(std::move(pieces));
  int won = 0;
  std::string winner;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i]) {
      ++won;
      // The newline is the one new_skill adds at the end of a given text.
      winner = "text " + std::to_string(i) + "\n";
    } else {
      EXPECT_EQ(results[i].error(), "/race already exists in this folder");
    }
  }
  // With one winner, the other seven were told that the skill exists. The file must hold the text
  // of that winner, not a mix or a later one.
  EXPECT_EQ(won, 1);
  EXPECT_EQ(read_text(p / ".claude/skills/race/SKILL.md"), winner);
}

}  // namespace
}  // namespace hk::kit
