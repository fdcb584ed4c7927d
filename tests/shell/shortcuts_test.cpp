/*
 * Drives the two global shortcuts, canvas and launcher, through a fake desktop host that records
 * calls and can refuse a key. A config edit or register_shortcuts starts a pass that releases and
 * grabs keys; the tests then read the outcome from shortcut_status, the recorded calls and the
 * log. The registry and the fake's registrations outlive a pass, so tests clear the recorded calls
 * before the step they measure. Log captures cannot nest, and a config edit opens its own, so a
 * test opens one around other calls only.
 */
#include "shell/shortcuts.h"

#include "shell_fixture.h"
#include "support/log_capture.h"

#include <fmt/format.h>

namespace hk {
namespace {

class Shortcuts : public hk::testing::ShellTest {
 protected:
  // Writes both texts in one edit, so a pass sees the two changes together; the swap and the clash
  // tests depend on that. The edit also applies the new config, so no register_shortcuts call has
  // to follow.
  void set_texts(const std::string& canvas, const std::string& launcher, bool launcher_on = true) {
    edit([&](Json& root) {
      root["canvas"]["shortcut"] = canvas;
      root["launcher"]["shortcut"] = launcher;
      root["launcher"]["enabled"] = launcher_on;
    });
  }
  Json status() { return shortcut_status(); }
  std::vector<std::string> notices() { return calls_with("notify"); }
};

TEST_F(Shortcuts, TheDefaultsRegisterBoth) {
  register_shortcuts();
  EXPECT_EQ(fake.registered_shortcuts(), (std::set<std::string>{"Alt+Shift+D", "Alt+Space"}));
  Json s = status();
  EXPECT_EQ(s["canvas"]["shortcut"], "Alt+Shift+D");
  EXPECT_EQ(s["canvas"]["label"], "Alt+Shift+D");
  EXPECT_EQ(s["canvas"]["on"], true);
  EXPECT_EQ(s["canvas"]["problem"], nullptr);
  EXPECT_EQ(s["canvas"]["takenBy"], nullptr);
  // A preset keeps its own spelling in shortcut, while its label puts the modifiers in display
  // order.
  EXPECT_EQ(s["canvas"]["presets"][1], (Json{{"shortcut", "Super+Ctrl+D"}, {"label", "Ctrl+Super+D"}}));
  EXPECT_EQ(s["launcher"]["presets"][0], (Json{{"shortcut", "Alt+Space"}, {"label", "Alt+Space"}}));
  // Json keeps the order of insertion, so this fixes the order of the fields as well as their
  // names.
  std::vector<std::string> keys;
  for (auto it = s["launcher"].begin(); it != s["launcher"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"shortcut", "label", "on", "problem", "takenBy", "presets"}));
  auto events = fake.emitted();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().label, "*");
  EXPECT_EQ(events.back().event, "shortcuts://changed");
}

TEST_F(Shortcuts, OneCombinationForBothGoesToTheCanvas) {
  struct Case {
    const char* name;
    const char* launcher_first;  // registered before the change, or empty
    const char* canvas;
    const char* launcher;
    const char* problem_slot;
    const char* problem;
  };
  // In the first row both texts arrive together and the canvas gets the key. In the second the
  // launcher already holds Alt+Space from an earlier edit and keeps it, so the problem lands on
  // the canvas, which moved onto it.
  const Case cases[] = {
      {"both on Alt+Space", "", "Alt+Space", "alt + space", "launcher",
       "Show or hide the canvas already uses Alt+Space. Pick a different key."},
      {"canvas moved onto the launcher's key", "Alt+Space", "Option+Space", "Alt+Space", "canvas",
       "Open the launcher already uses Alt+Space. Pick a different key."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The registry and the fake each remember the previous row's keys, so both have to be emptied;
    // with a key left over, the first row's outcome could leak into the second.
    reset_shortcut_registry();
    for (const auto& accel : fake.registered_shortcuts()) fake.unregister_shortcut(accel);
    if (*c.launcher_first) set_texts("Alt+Shift+D", c.launcher_first);
    fake.clear();
    set_texts(c.canvas, c.launcher);
    Json s = status();
    EXPECT_EQ(s[c.problem_slot]["problem"], c.problem);
    EXPECT_EQ(fake.registered_shortcuts(), std::set<std::string>{"Alt+Space"});
    EXPECT_EQ(notices().size(), 1u);
  }
}

TEST_F(Shortcuts, SwappingTheTwoKeysInOneEditWorks) {
  register_shortcuts();
  fake.clear();
  set_texts("Alt+Space", "Alt+Shift+D");
  auto changes = calls_with("unshortcut ");
  EXPECT_EQ(changes.size(), 2u);
  // Both kinds of call go into one list because their order across kinds is the point: the two old
  // keys are released before either new one is grabbed. Grabbing Alt+Space for the canvas first
  // would meet the launcher's own hold on it.
  std::vector<std::string> order;
  for (const auto& call : fake.calls()) {
    if (call.starts_with("shortcut ") || call.starts_with("unshortcut ")) order.push_back(call);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"unshortcut Alt+Shift+D", "unshortcut Alt+Space", "shortcut Alt+Space",
                                             "shortcut Alt+Shift+D"}));
  Json s = status();
  EXPECT_EQ(s["canvas"]["problem"], nullptr);
  EXPECT_EQ(s["launcher"]["problem"], nullptr);
  EXPECT_TRUE(notices().empty());
}

TEST_F(Shortcuts, SwitchingTheLauncherOffRemovesItQuietly) {
  register_shortcuts();
  fake.clear();
  // Same texts as the defaults with the launcher off: its key is released, the canvas key is left
  // alone, and being off does not count as a problem.
  set_texts("Alt+Shift+D", "Alt+Space", false);
  EXPECT_EQ(calls_with("unshortcut"), std::vector<std::string>{"unshortcut Alt+Space"});
  Json s = status();
  EXPECT_EQ(s["launcher"]["on"], false);
  EXPECT_EQ(s["launcher"]["problem"], nullptr);
  EXPECT_TRUE(notices().empty());
  hk::testing::capture_log();
  // Choosing a key for a launcher that is off also switches it on, as the answer and the
  // registered key show.
  auto answer = set_shortcut("launcher", "Alt+K");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["launcher"]["on"], true);
  EXPECT_EQ((*answer)["launcher"]["shortcut"], "Alt+K");
  EXPECT_NE(log.find("shortcuts: open the launcher set to Alt+K by the interface"), std::string::npos) << log;
  EXPECT_TRUE(fake.registered_shortcuts().contains("Alt+K"));
}

TEST_F(Shortcuts, AnUnchangedReloadTouchesNothingButStillTells) {
  set_texts("  Alt+Shift+D ", "Alt+Space");
  EXPECT_EQ(status()["canvas"]["shortcut"], "Alt+Shift+D");
  fake.clear();
  hk::testing::capture_log();
  (void)reload_config();
  std::string log = hk::testing::captured_log();
  // A reload with equal texts neither releases nor grabs a key and logs nothing, yet the windows
  // still get one change event.
  EXPECT_TRUE(calls_with("shortcut").empty());
  EXPECT_TRUE(calls_with("unshortcut").empty());
  EXPECT_EQ(log.find("shortcuts:"), std::string::npos) << log;
  EXPECT_EQ(calls_with("emit * shortcuts://changed").size(), 1u);
}

TEST_F(Shortcuts, ARefusedCombinationNotifiesOncePerProblem) {
  // The first field says whether another program holds the key; it decides between the wording
  // about another app and the one about a key that cannot be used here.
  fake.refuse_shortcut("Alt+Space", ShortcutError{true, "already grabbed"});
  fake.refuse_shortcut("Alt+Q", ShortcutError{true, "already grabbed"});
  struct Step {
    const char* name;
    std::function<void()> act;
    std::size_t notices;
  };
  // The steps build on each other in this order. Trying again and reloading meet the same
  // Alt+Space problem, which was already told, so they add no notice; Alt+Q is a new problem and
  // gives one.
  const Step steps[] = {
      {"first failing pass", [] { register_shortcuts(); }, 1},
      {"try again", [] { register_shortcuts(); }, 0},
      {"a reload", [] { (void)reload_config(); }, 0},
      {"a different failing text", [&] { set_texts("Alt+Shift+D", "Alt+Q"); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    fake.clear();
    last_log.clear();
    // A config edit captures its own log (into last_log); captures cannot nest.
    const bool edits = std::string(s.name).starts_with("a different");
    if (!edits) hk::testing::capture_log();
    s.act();
    std::string log = (edits ? std::string() : hk::testing::captured_log()) + last_log;
    EXPECT_EQ(notices().size(), s.notices);
    EXPECT_NE(log.find("(held by an unknown app)"), std::string::npos) << log;
  }
  Json s = status();
  EXPECT_EQ(s["launcher"]["problem"],
            "Another app is already using Alt+Q, so it does nothing here. Pick a different key below, or free it in "
            "the other app and press Try again.");
  EXPECT_EQ(notices(), std::vector<std::string>{"notify Shortcut not available: Open the launcher: Another app is "
                                                "using Alt+Q. Open Harborkit Voza › Settings › Shortcuts to fix it."});
  EXPECT_EQ(s["canvas"]["problem"], nullptr);
}

TEST_F(Shortcuts, AnInvalidTextInConfigIsLoggedAndTold) {
  // With notifications failing too, the problem still has to reach the log, the status and the
  // tooltip.
  fake.fail("notify", "no notification daemon");
  set_texts("Alt+", "Alt+Space");
  std::string log = last_log;
  EXPECT_NE(log.find("shortcuts: \"Alt+\" is not a valid shortcut: "), std::string::npos) << log;
  EXPECT_NE(log.find("could not show a notification: no notification daemon"), std::string::npos) << log;
  EXPECT_EQ(status()["canvas"]["problem"], "“Alt+” is not a shortcut Harborkit Voza understands. Pick one below.");
  EXPECT_EQ(status()["launcher"]["problem"], nullptr);
  // The tooltip has no list of keys below it: it says where the list is.
  ASSERT_FALSE(calls_with("tray tooltip").empty());
  EXPECT_EQ(calls_with("tray tooltip").back(),
            "tray tooltip Harborkit Voza\nShow or hide the canvas: “Alt+” is not a shortcut Harborkit Voza "
            "understands. Open Harborkit Voza › Settings › Shortcuts to fix it.");
}

TEST_F(Shortcuts, SetShortcutRefusesBadInputAndLeavesTheFileAlone) {
  const std::string before = hk::testing::read_text(current_config_path());
  struct Case {
    const char* which;
    const char* text;
    const char* error;
  };
  // The name is matched by case, so Launcher is unknown. The text is trimmed before it is quoted:
  // the padded Meta+D appears without its spaces.
  const Case cases[] = {
      {"Launcher", "Alt+K", "unknown shortcut \"Launcher\""},
      {"launcher", "Alt+", "“Alt+” is not a shortcut Harborkit Voza understands"},
      {"canvas", "  Meta+D ", "“Meta+D” is not a shortcut Harborkit Voza understands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto answer = set_shortcut(c.which, c.text);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(hk::testing::read_text(current_config_path()), before);
  }
}

TEST_F(Shortcuts, ASectionThatIsNotAnObjectRefusesTheEdit) {
  for (const char* which : {"launcher", "canvas"}) {
    SCOPED_TRACE(which);
    auto doc = parse_json(hk::testing::read_text(current_config_path()));
    ASSERT_TRUE(doc);
    (*doc)[which] = 5;
    // Written straight to the file, without a reload, so the refusal must come from set_shortcut
    // reading the file itself. It may not replace the 5 by a fresh section, which the comparison
    // of the text before and after checks.
    hk::testing::write_text(current_config_path(), to_pretty(*doc));
    const std::string before = hk::testing::read_text(current_config_path());
    hk::testing::capture_log();
    auto answer = set_shortcut(which, "Alt+K");
    (void)hk::testing::captured_log();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("config.json has an error, fix it first: invalid type: integer `5`"))
        << answer.error();
    EXPECT_EQ(hk::testing::read_text(current_config_path()), before);
    (*doc)[which] = Json::object();
    hk::testing::write_text(current_config_path(), to_pretty(*doc));
  }
}

TEST_F(Shortcuts, AMissingLauncherSectionGetsAWholeDefaultObject) {
  edit([](Json& root) { root.erase("launcher"); });
  hk::testing::capture_log();
  auto answer = set_shortcut("launcher", " Alt+K ");
  (void)hk::testing::captured_log();
  ASSERT_TRUE(answer) << answer.error();
  auto doc = parse_json(hk::testing::read_text(current_config_path()));
  ASSERT_TRUE(doc);
  // The new section carries enabled as well as the trimmed text; a missing section is made whole,
  // unlike one of the wrong type, which is refused.
  EXPECT_EQ((*doc)["launcher"], (Json{{"enabled", true}, {"shortcut", "Alt+K"}}));
  EXPECT_EQ((*answer)["launcher"]["shortcut"], "Alt+K");
}

TEST_F(Shortcuts, WithoutTheServiceNothingIsRegistered) {
  // Must come before register_shortcuts. The calls are not cleared here, so the fixture's set-up
  // may not record one either.
  set_shortcut_service(false);
  register_shortcuts();
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(status()["canvas"]["shortcut"], "");
}

TEST_F(Shortcuts, AKeyTheDesktopCannotGrabIsNotBlamedOnAnotherApp) {
  // Keys the grammar reads but an X server hands to no program; the desktop host refuses
  // them without a holder.
  struct Case {
    const char* text;
    const char* label;
  };
  const Case cases[] = {{"Alt+CapsLock", "Alt+CapsLock"}, {"Ctrl+NumLock", "Ctrl+NumLock"},
                        {"Alt+ScrollLock", "Alt+ScrollLock"}, {"Alt+PrintScreen", "Alt+PrintScreen"},
                        {"Alt+Pause", "Alt+Pause"}, {"Ctrl+Num5", "Ctrl+Num5"},
                        {"Alt+MediaPlayPause", "Alt+MediaPlayPause"}, {"Alt+VolumeUp", "Alt+VolumeUp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_shortcut_registry();
    // The fake knows keys by canonical text, so the refusal is stored under that. The dereference
    // needs a text that parses, which holds for the rows above.
    fake.refuse_shortcut(canonical_accelerator(*parse_accelerator(c.text)),
                         ShortcutError{false, "this key is not one a global shortcut can use"});
    fake.clear();
    set_texts("Alt+Shift+D", c.text);
    EXPECT_EQ(status()["launcher"]["problem"],
              fmt::format("{} cannot be used for a shortcut here. Pick a different key below.", c.label));
    EXPECT_EQ(notices(), std::vector<std::string>{fmt::format(
                             "notify Shortcut not available: Open the launcher: {} cannot be used for a shortcut "
                             "here. Open Harborkit Voza › Settings › Shortcuts to fix it.",
                             c.label)});
    EXPECT_EQ(last_log.find("held by"), std::string::npos) << last_log;
  }
}

TEST_F(Shortcuts, TheTrayTooltipTellsAShortcutProblemUntilTheShortcutWorks) {
  fake.refuse_shortcut("Alt+Space", ShortcutError{true, "already grabbed"});
  hk::testing::capture_log();
  register_shortcuts();
  (void)hk::testing::captured_log();
  // Comparing the whole list also fixes that one pass sets the tooltip once. The canvas registered
  // without trouble and adds no line.
  EXPECT_EQ(calls_with("tray tooltip"),
            std::vector<std::string>{"tray tooltip Harborkit Voza\nOpen the launcher: Another app is already using "
                                     "Alt+Space, so it does nothing here. Open Harborkit Voza › Settings › Shortcuts to "
                                     "fix it."});
  // The other program lets go of the key; trying again registers it and the tooltip is plain.
  fake.accept_shortcut("Alt+Space");
  fake.clear();
  hk::testing::capture_log();
  register_shortcuts();
  (void)hk::testing::captured_log();
  EXPECT_EQ(calls_with("tray tooltip"), std::vector<std::string>{"tray tooltip Harborkit Voza"});
  EXPECT_EQ(status()["launcher"]["problem"], nullptr);
}

}  // namespace
}  // namespace hk
