// End to end through the browser host: the kit of a project listed, a skill opened, edited,
// saved, changed on disk and then refused, a new skill created, and an analysis written by
// the fake Claude whose setup checklist then runs, with "overview://changed" reaching the
// page's channel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fake_programs.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::ok;
using hk::testing::refusal;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::write_text;

// Keeps the order of the list, so the comparisons below check the sort order as well as the
// members.
std::vector<std::string> names(const Json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e[key].get<std::string>());
  return out;
}

// The steps build on each other: every save needs the `modified` value of an earlier answer, and
// the last listing counts the skill created just before it.
TEST(KitThroughTheBrowserHost, ListEditSaveRefuseAndCreate) {
  TempHome home;
  fs::path project = home.root() / "proj";
  fs::path skill = project / ".claude/skills/deploy/SKILL.md";
  write_text(skill, "---\nname: deploy\ndescription: Ship it\n---\n# Deploy\n");
  write_text(project / "CLAUDE.md", "# Rules\n");
  write_text(project / ".claude/rules/style.md", "Style\n");
  AppProcess app;

  // The trailing slash is deliberate: the folder must be listed as if it were written without one.
  Json list = ok(app, "list_skills", Json{{"project", project.string() + "/"}});
  EXPECT_EQ(names(list["skills"], "name"), std::vector<std::string>{"deploy"});
  EXPECT_EQ(list["skills"][0]["desc"], "Ship it");
  // CLAUDE.md at the top of the project comes before the files of .claude/rules, and each rule is
  // named by its path relative to the project.
  EXPECT_EQ(names(list["rules"], "name"), (std::vector<std::string>{"CLAUDE.md", ".claude/rules/style.md"}));
  EXPECT_EQ(refusal(app, "list_skills", Json{{"project", (home.root() / "nope").string()}}),
            (home.root() / "nope").string() + " is not a folder");

  Json opened = ok(app, "read_kit_file", Json{{"project", project.string()}, {"path", skill.string()}});
  EXPECT_EQ(opened["text"], "---\nname: deploy\ndescription: Ship it\n---\n# Deploy\n");
  EXPECT_EQ(opened["readOnly"], false);
  // The stamp from the read goes back with the save and proves that the editor saw the current
  // text.
  Json saved = ok(app, "write_kit_file", Json{{"project", project.string()}, {"path", skill.string()},
                                              {"text", "edited\n"}, {"modified", opened["modified"]}});
  EXPECT_EQ(saved["text"], "edited\n");
  EXPECT_EQ(read_text(skill), "edited\n");
  // stat_kit_file takes no project. Its answer must equal the stamp the save returned, or the page
  // would report a change after its own save.
  EXPECT_EQ(ok(app, "stat_kit_file", Json{{"path", skill.string()}}), saved["modified"]);

  // Another program changes the file: the editor's save is refused and the other text stays.
  write_text(skill, "theirs\n");
  // "edited" and "theirs" are equally long, so the size shows nothing. The modification time is
  // set to 2,000,000,000 seconds, in the year 2033, so it can't match that of the save; UTIME_OMIT
  // leaves the access time alone.
  struct timespec times[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
  ::utimensat(AT_FDCWD, skill.c_str(), times, 0);
  // Sends the stamp of the last save, which was right until the other program wrote.
  EXPECT_EQ(refusal(app, "write_kit_file", Json{{"project", project.string()}, {"path", skill.string()},
                                                {"text", "mine\n"}, {"modified", saved["modified"]}}),
            "It changed on disk since you opened it");
  EXPECT_EQ(read_text(skill), "theirs\n");
  // Stamps are whole numbers, so 1.5 is refused as an argument. A find result of 0 means that the
  // message begins with these words.
  EXPECT_EQ(refusal(app, "write_kit_file", Json{{"project", project.string()}, {"path", skill.string()},
                                                {"text", "x"}, {"modified", 1.5}}).find("invalid args `modified`"),
            0u);
  EXPECT_EQ(refusal(app, "read_kit_file", Json{{"project", project.string()}, {"path", "/etc/passwd"}}),
            "That file is not a skill or rule of this folder");
  EXPECT_EQ(refusal(app, "reveal_kit_file", Json{{"project", project.string()}, {"path", "/etc/passwd"}}),
            "That file is not a skill or rule of this folder");
  // A listed file passes the check; the browser host has no file manager to show it in.
  EXPECT_TRUE(refusal(app, "reveal_kit_file", Json{{"project", project.string()}, {"path", skill.string()}})
                  .ends_with("in Files."));
  EXPECT_EQ(refusal(app, "stat_kit_file", Json{{"path", "notes.txt"}}), "That file is not a skill or rule");

  // The name is lowercased before it becomes a folder: Release-Notes gives release-notes. The
  // second call uses the lowercase form and so meets the same file.
  Json made = ok(app, "new_skill", Json{{"project", project.string()}, {"name", "Release-Notes"}});
  EXPECT_EQ(made, (project / ".claude/skills/release-notes/SKILL.md").string());
  EXPECT_EQ(refusal(app, "new_skill", Json{{"project", project.string()}, {"name", "release-notes"}}),
            "/release-notes already exists in this folder");
  list = ok(app, "list_skills", Json{{"project", project.string()}});
  // The new skill appears in a fresh listing without a restart of the app, sorted after deploy.
  EXPECT_EQ(names(list["skills"], "name"), (std::vector<std::string>{"deploy", "release-notes"}));
  // AGENTS.md goes to the top of the project and not into .claude/rules.
  EXPECT_EQ(ok(app, "new_rule", Json{{"project", project.string()}, {"name", "AGENTS.md"}}),
            (project / "AGENTS.md").string());
}

// One make_overview call leads to two runs, the analysis and then the checklist. The test follows
// both through events and polling, then checks what was stored.
TEST(KitThroughTheBrowserHost, AGuideWrittenByClaudeIsThenChecked) {
  TempHome home;
  fs::path project = home.root() / "shop";
  fs::create_directories(project);
  fs::path rec = home.root() / "rec";
  fs::create_directories(rec);
  // The fake shell and the fake claude share one folder, which SHELL and PATH then point to. All
  // variables are set before AppProcess starts, because a process gets its environment at launch.
  fs::path bin = testing::link_fakes(home, "bin", {{"claude", "claude"}, {"sh-login", "fake-shell"}});
  home.set_env("SHELL", (bin / "sh-login").string());
  home.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  home.set_env("HK_FAKE_DIR", rec.string());
  // The sections become fields of the saved analysis: the text under Overview turns into "A
  // shop.", each CHECK line into an entry of `checks`, and the SKILL block into an idea named
  // run-dev.
  home.set_env("HK_FAKE_ANSWER",
               "# Overview\nA shop.\n# Setup\nnpm start\n# Checklist\n"
               "CHECK node ;; Node 20 ;; node --version ;; nvm install 20 ;; required\n"
               "CHECK deps ;; Dependencies ;; test -d node_modules ;; npm ci ;; required\n"
               "# Skills\n<<<SKILL run-dev\nStart it\n>>>\n");
  // RESULT lines refer to the CHECK lines by their first word, here node and deps.
  home.set_env("HK_FAKE_CHECK_ANSWER", "RESULT node ;; ok ;; v20.1\nRESULT deps ;; missing ;; no node_modules");
  AppProcess app;
  const std::string p = project.string();

  Json before = ok(app, "get_overview", Json{{"path", p}});
  EXPECT_TRUE(before["saved"].is_null());
  Json view;
  // The run's start and end, then the checklist run's start and end.
  auto events = app.events("main", 4, 60s, [&] { view = ok(app, "make_overview", Json{{"path", p}, {"agent", "claude"}}); },
                           "overview://changed");
  // The test stops here on a wrong count, since fewer events would mean that one of the two runs
  // did not start or end as expected.
  ASSERT_EQ(events.size(), 4u);
  for (const auto& e : events) EXPECT_EQ(e["payload"], p);
  ASSERT_TRUE(view["saved"].is_object()) << view.dump();
  EXPECT_EQ(view["saved"]["overview"], "A shop.");
  EXPECT_EQ(view["saved"]["agent"], "claude");
  EXPECT_EQ(view["running"], false);
  EXPECT_EQ(names(view["saved"]["ideas"], "name"), std::vector<std::string>{"run-dev"});

  Json checked;
  // Polls until both parts hold: `checked` shows that a result was stored, and `checking` that no
  // checklist run is still going.
  ASSERT_TRUE(testing::eventually([&] {
    checked = ok(app, "get_overview", Json{{"path", p}});
    return checked["saved"].contains("checked") && checked["checking"] == false;
  })) << checked.dump();
  // Index 0 is node and index 1 is deps, so the checks keep the order of the CHECK lines.
  EXPECT_EQ(checked["saved"]["checks"][0]["state"], "ok");
  EXPECT_EQ(checked["saved"]["checks"][0]["note"], "v20.1");
  EXPECT_EQ(checked["saved"]["checks"][1]["state"], "missing");
  EXPECT_TRUE(checked["checkError"].is_null());

  // Dropping the last idea must leave an empty array and not null, both in the answer and in the
  // file.
  Json dropped = ok(app, "drop_idea", Json{{"path", p}, {"name", "run-dev"}});
  EXPECT_EQ(dropped["saved"]["ideas"], Json::array());
  std::string stored = read_text(home.config() / "overviews.json");
  // The space after the colon and the absence of a final newline are part of the stored format, so
  // a change of JSON writer or indentation shows up here.
  EXPECT_NE(stored.find("\"ideas\": []"), std::string::npos);
  EXPECT_NE(stored.back(), '\n');
  // The folder "other" does not exist either, but the answer is about the analysis: check_setup
  // needs a saved one first. For make_overview the folder itself is what counts.
  EXPECT_EQ(refusal(app, "check_setup", Json{{"path", (home.root() / "other").string()}}), "Analyse the project first");
  EXPECT_EQ(refusal(app, "make_overview", Json{{"path", (home.root() / "gone").string()}, {"agent", "claude"}}),
            "This folder no longer exists");
}

}  // namespace
}  // namespace hk
