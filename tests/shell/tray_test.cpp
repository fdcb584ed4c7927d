/*
 * Checks the tray's menu and clicks against a fake desktop host that records each call made to it
 * as a line of text. A test sends a menu id to on_menu_event or a point to on_tray_click, then
 * reads the outcome from the recorded calls, the configuration or the captured log. Recorded calls
 * pile up, so a test that compares them after other work clears the fake first, and log capture
 * has to begin before the action. Tests that rewrite config.json by hand call reload_config before
 * they look at the menu again.
 */
#include "shell/tray.h"

#include <algorithm>

#include "meters/services.h"
#include "meters/usage_page.h"

#include "core/files.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class Tray : public hk::testing::ShellTest {
 protected:
  // Depth first: an entry is compared before its children, and its children before its next
  // sibling. The pointer leads into the menu passed in, so it is good only while that menu lives;
  // with a temporary menu it must be used within the same statement. An unknown id gives nullptr.
  const MenuEntry* find(const std::vector<MenuEntry>& menu, const std::string& id) {
    for (const auto& e : menu) {
      if (e.id == id) return &e;
      if (const MenuEntry* inner = find(e.children, id)) return inner;
    }
    return nullptr;
  }
};

// Builds the menu straight from its inputs, without the host. The two flags differ so that
// swapping them would show in the check items, and the shortcut has spaces around it to show that
// they are trimmed.
TEST_F(Tray, TheMenuFromTopToBottom) {
  auto menu = tray_menu_entries(TrayMenuInputs{std::nullopt, true, false, " Alt+Shift+D "});
  std::vector<std::string> ids;
  // Separators are written as "-", so the comparison fixes their places too, and the indexes used
  // below follow from it.
  for (const auto& e : menu) ids.push_back(e.kind == MenuEntry::Kind::Separator ? "-" : e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"open-canvas", "-", "config", "extras", "-", "quit"}));
  EXPECT_EQ(menu[0].text, "Open Canvas");
  EXPECT_EQ(menu[0].accelerator, "Alt+Shift+D");
  EXPECT_EQ(menu[5].text, "Quit Harborkit Voza");
  EXPECT_EQ(menu[5].accelerator, "Ctrl+Q");
  std::vector<std::string> config;
  for (const auto& e : menu[2].children) config.push_back(e.kind == MenuEntry::Kind::Separator ? "-" : e.text);
  EXPECT_EQ(config, (std::vector<std::string>{"Edit config.json…", "Show in Files", "Reload", "-",
                                              "Import from Harborkit 2"}));
  // Stops the test on a wrong count, before the children are read by index.
  ASSERT_EQ(menu[3].children.size(), 2u);
  EXPECT_EQ(menu[3].children[0].kind, MenuEntry::Kind::Check);
  EXPECT_TRUE(menu[3].children[0].checked);
  EXPECT_FALSE(menu[3].children[1].checked);
}

TEST_F(Tray, AnInvalidCanvasShortcutLeavesOpenCanvasWithoutAnAccelerator) {
  // In turn: a modifier with no key, a modifier that isn't accepted, and no text at all. The entry
  // itself must survive each of them.
  for (const char* text : {"Alt+", "Hyper+D", ""}) {
    SCOPED_TRACE(text);
    auto menu = tray_menu_entries(TrayMenuInputs{std::nullopt, true, true, text});
    EXPECT_EQ(menu[0].id, "open-canvas");
    EXPECT_EQ(menu[0].accelerator, "");
  }
}

TEST_F(Tray, ABrokenConfigShowsItsErrorUntilItIsFixed) {
  // Switched off in the good file while the broken text below says true, so the check item shows
  // which of the two the menu follows.
  edit([](Json& root) { root["pinger"]["enabled"] = false; });
  const auto path = current_config_path();
  const std::string good = hk::testing::read_text(path);
  hk::testing::write_text(path, "{\n  \"pinger\": {\"enabled\": true}\n}\n{ this is not json and has a long error text }");
  (void)reload_config();
  // Kept in a variable because error points into it.
  auto menu = fake.tray_menu();
  const MenuEntry* error = find(menu, "config-error");
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->enabled);
  // The reader's sentence, cut to its first 60 characters.
  EXPECT_EQ(error->text, "Config error: parse error at line 4, column 1: syntax error while parsing ");
  // The check items follow the last good configuration.
  EXPECT_FALSE(find(menu, "toggle-pinger")->checked);
  hk::testing::write_text(path, good);
  (void)reload_config();
  EXPECT_EQ(find(fake.tray_menu(), "config-error"), nullptr);
}

TEST_F(Tray, AFailedToggleIsLoggedAndTheMenuShowsTheUnchangedSetting) {
  // Valid JSON of the wrong shape: a list where the settings object belongs. The toggle must
  // refuse to write over it.
  edit([](Json& root) { root["pinger"] = Json::array(); });
  fake.clear();
  hk::testing::capture_log();
  on_menu_event("toggle-pinger");
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("menu action toggle-pinger failed: config.json has an error, fix it first: invalid type: sequence, "
                     "expected struct PingerConfig"),
            std::string::npos)
      << log;
  // The menu is sent again exactly once, although the toggle failed.
  EXPECT_EQ(calls_with("tray menu"), std::vector<std::string>{"tray menu"});
  EXPECT_TRUE(find(fake.tray_menu(), "toggle-pinger")->checked);
}

// Edit config.json… on a desktop where no program is registered for JSON files: a text editor
// on PATH opens the file; with none, a notification gives the file's path.
TEST_F(Tray, EditConfigFallsBackToATextEditorThenTellsThePath) {
  // The first case has an editor on PATH as well, to show that it is left alone when the desktop
  // opens the file.
  struct Case {
    const char* name;
    bool desktop_opens;
    bool editor_on_path;
    const char* call;  // the host call that shows the outcome, or empty
  };
  const Case cases[] = {
      {"the desktop opens it", true, true, "open "},
      {"a text editor on PATH", false, true, ""},
      {"nothing opens it", false, false, "notify Could not open config.json: No program here opens config.json. It is at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folders, so an editor record from one can't be taken for another's.
    fs::path bin = home.root() / "bin" / c.name, rec = home.root() / "rec" / c.name;
    fs::create_directories(bin);
    fs::create_directories(rec);
    // PATH holds only this folder; the fake editor's own mv is linked in beside it.
    fs::create_symlink("/bin/mv", bin / "mv");
    // The fake is linked under the name of a real editor, since PATH is searched by name.
    if (c.editor_on_path) fs::create_symlink(fs::path(HK_TEST_FAKES_DIR) / "fake-editor", bin / "gedit");
    home.set_env("PATH", bin.string());
    home.set_env("HK_FAKE_DIR", rec.string());
    fake.clear();
    // The host keeps a failure once told, so the case where the desktop opens the file is first.
    if (!c.desktop_opens) fake.fail("open_path", "No application is registered as handling this file");
    hk::testing::capture_log();
    on_menu_event("config-edit");
    (void)hk::testing::captured_log();
    const std::string path = current_config_path().string();
    // The fake editor renames its record into place when it has written it whole.
    const auto edited = [&] {
      for (const auto& e : fs::directory_iterator(rec)) {
        if (e.path().extension() == ".argv") return true;
      }
      return false;
    };
    if (c.editor_on_path && !c.desktop_opens) {
      // The editor is a separate process and may write its record after on_menu_event has
      // returned, so this waits for it.
      EXPECT_TRUE(hk::testing::eventually(edited));
      EXPECT_TRUE(calls_with("notify").empty());
    } else {
      EXPECT_FALSE(edited());
      // The path ends the "open" call but stands inside a sentence in the notification, which adds
      // the full stop.
      std::string want = std::string(c.call) + path + (c.desktop_opens ? "" : ".");
      EXPECT_EQ(calls_with(c.call), std::vector<std::string>{want});
    }
  }
}

TEST_F(Tray, MenuEntriesChangeTheConfiguration) {
  struct Case {
    const char* id;
    const char* key;
    Json value;
  };
  // The order matters, as each case starts from the configuration the last one left. The second
  // toggle turns the meter back on, so claude-hide at the end has something to switch off.
  // Whatever follows "claude-metric-" is stored as the metric, including nothing at all.
  const Case cases[] = {
      {"toggle-claude", "enabled", false},
      {"toggle-claude", "enabled", true},
      {"claude-compact", "compact", true},
      {"claude-metric-seven_day", "displayMetric", "seven_day"},
      {"claude-metric-", "displayMetric", ""},
      {"claude-hide", "enabled", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    on_menu_event(c.id);
    // Read from disk, so the change must have been saved by the time on_menu_event returns.
    auto doc = parse_json(hk::testing::read_text(current_config_path()));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["claudeUsage"][c.key], c.value);
  }
  on_menu_event("toggle-pinger");
  EXPECT_FALSE(lock_config()->config.pinger.enabled);
  // Hiding sets the value to off and doesn't flip it: a second flip here would turn the pinger on
  // again.
  on_menu_event("pinger-hide");
  EXPECT_FALSE(lock_config()->config.pinger.enabled);
}

TEST_F(Tray, WhileAnUpdateIsRequiredEntriesOnlyShowTheCanvasButQuitStillQuits) {
  // This state lives outside the fixture, which is why the last line of the test resets it.
  meters::lock_update_state()->required = "1.0.0";
  for (const char* id : {"open-canvas", "config-reload", "toggle-pinger", "config-edit"}) {
    SCOPED_TRACE(id);
    fake.clear();
    on_menu_event(id);
    EXPECT_EQ(calls_with("show"), std::vector<std::string>{"show main"});
    EXPECT_EQ(calls_with("policy"), std::vector<std::string>{"policy regular"});
    // The window is hidden again so that the next entry has to show it and set the policy anew.
    fake.hide_window("main");
  }
  // Shows that toggle-pinger in the loop above did nothing but open the canvas.
  EXPECT_TRUE(lock_config()->config.pinger.enabled);
  fake.clear();
  on_tray_click(10, 10);
  EXPECT_FALSE(visible("popover"));
  EXPECT_TRUE(visible("main"));
  hk::testing::capture_log();
  on_menu_event("quit");
  EXPECT_EQ(wait_for_exit(), 0);
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("[harborkit] quitting on the tray menu's Quit\n"), std::string::npos) << log;
  meters::lock_update_state()->required.reset();
}

TEST_F(Tray, AClickTogglesThePopoverButNotRightAfterItHid) {
  // The window code reads this variable as its clock, so the steps move time forward without
  // sleeping.
  Clock::time_point now = Clock::now();
  set_window_clock([&] { return now; });
  fake.set_tray_position(Rect{900, 4, 24, 24});
  struct Step {
    const char* name;
    std::function<void()> act;
    bool popover_visible;
  };
  // Each step starts from the state the one before left. After the focus is lost, a click at 100
  // ms is ignored and one at 400 ms opens the popover. That second click comes only 300 ms after
  // the ignored one, so an ignored click doesn't start the 350 ms again.
  const Step steps[] = {
      {"click opens", [] { on_tray_click(910, 10); }, true},
      {"click while open hides", [] { on_tray_click(910, 10); }, false},
      {"click at once does nothing", [] { on_tray_click(910, 10); }, false},
      {"click later opens", [&] { now += std::chrono::milliseconds(400); on_tray_click(910, 10); }, true},
      {"focus lost hides", [] { on_window_event("popover", WindowEvent::Blurred); }, false},
      {"click within 350 ms does nothing", [&] { now += std::chrono::milliseconds(100); on_tray_click(910, 10); }, false},
      {"click after that opens", [&] { now += std::chrono::milliseconds(300); on_tray_click(910, 10); }, true},
      // Another program's window took the focus: the click that follows is a new one.
      {"focus goes to another program", [&] { fake.set_focus_elsewhere(true); on_window_event("popover", WindowEvent::Blurred); }, false},
      {"click at once then opens", [&] { now += std::chrono::milliseconds(20); on_tray_click(910, 10); }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(visible("popover"), s.popover_visible);
  }
}

TEST_F(Tray, ThePopoverOpensUnderTheIconRoundedAndFocused) {
  // The icon's bottom edge is at 4 + 24 = 28 and the popover's top at 34, a gap of 6. Centred on
  // the icon it would start at 1910 - 192 = 1718; this far to the right it is placed at 1528
  // instead.
  fake.set_tray_position(Rect{1900, 4, 20, 24});
  on_tray_click(1905, 10);
  // The whole list is compared, so the order counts: the popover is moved and rounded before it is
  // shown, and the page hears of it last.
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"move popover 1528,34", "round popover 14", "show popover",
                                                    "focus popover", "emit popover popover://shown null"}));
}

TEST_F(Tray, WithoutTheIconsRectangleTheClickPointStandsForIt) {
  fake.set_tray_position(std::nullopt);
  // The point acts as an icon without size: 500 - 192 = 308 across, and 10 + 6 = 16 down.
  on_tray_click(500, 10);
  EXPECT_EQ(calls_with("move"), std::vector<std::string>{"move popover 308,16"});
}

TEST_F(Tray, ASecondSignInRequestFocusesTheOpenWindow) {
  fake.set_web_views(true);
  // The usage meter's channel, with a body that only waits: the sign-in window reports on it.
  meters::start_claude_usage([](ServiceLoop& loop, meters::UsageInbox&) {
    while (!loop.stopping()) loop.wait_for(std::chrono::seconds(1));
  });
  hk::testing::capture_log();
  on_menu_event("claude-login");
  on_menu_event("claude-login");
  std::string log = hk::testing::captured_log();
  auto calls = fake.calls();
  // Two requests give one view that is presented twice, and the policy changes only with the
  // first.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "remote view create claude-login https://claude.ai/login"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "remote view present claude-login"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "policy regular"), 1);
  EXPECT_NE(log.find("claude usage: sign-in window opened"), std::string::npos) << log;
  // The sign-in window is not held by the test, so it is closed here by hand.
  meters::close_sign_in_window();
}

}  // namespace
}  // namespace hk
