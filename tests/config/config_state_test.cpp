#include "config/config_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "config_env.h"
#include "support/waiting.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

using testing::ConfigEnv;
using testing::sh;
using testing::write_text;

const char* kGood = R"({"items": [{"type": "url", "title": "A", "url": "https://a"}], "terminalApp": "xterm",
 "canvas": {"shortcut": "Alt+Q"}})";

TEST(ConfigState, ReloadKeepsTheLastGoodConfigurationAndShowsTheError) {
  ConfigEnv env;
  env.install(kGood);
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"empty file", "", "parse error at line 1, column 1: "},
      {"null terminalApp", R"({"terminalApp": null})", "invalid type: null, expected a string at line 1 column 20"},
      {"negative pingInterval", R"({"pinger": {"pingInterval": -1}})", "invalid value: integer `-1`, expected u64"},
      {"fractional pingInterval", R"({"pinger": {"pingInterval": 0.5}})", "invalid type: floating point `0.5`"},
      {"quoted pingInterval", R"({"pinger": {"pingInterval": "9"}})", "invalid type: string \"9\", expected u64"},
      {"duplicate pinger", R"({"pinger": {}, "pinger": {}})", "duplicate field `pinger` at line 1 column 23"},
      {"deep bad value", R"({"items": [{"items": [{"items": [{"url": 1}]}]}]})", "invalid type: integer `1`"},
      {"trailing value", "{} []", "parse error at line 1, column 4: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(env.path, c.text);
    hk::testing::capture_log();
    TrayConfig tray = reload_config();
    std::string log = hk::testing::captured_log();
    ASSERT_TRUE(tray.error.has_value());
    EXPECT_TRUE(tray.error->starts_with(c.error)) << *tray.error;
    ASSERT_EQ(tray.items.size(), 1u);
    EXPECT_EQ(tray.items[0].title, "A");
    EXPECT_EQ(tray.terminal_app, "xterm");
    EXPECT_NE(log.find("config error, keeping the last good menu: " + *tray.error), std::string::npos) << log;
    auto state = lock_config();
    EXPECT_EQ(state->config.canvas.shortcut, "Alt+Q");
    EXPECT_EQ(state->error, tray.error);
  }
  // Fixing the file clears the error.
  write_text(env.path, "{}");
  TrayConfig fixed = reload_config();
  EXPECT_FALSE(fixed.error.has_value());
  EXPECT_TRUE(fixed.items.empty());
}

// config.json edited by hand: a menu item's text over its cap breaks the file as any bad
// value does, so the menu in use stays and the error names the text, its cap and its place;
// a text of exactly the cap loads.
TEST(ConfigState, AnOverLongMenuTextInTheFileIsAnErrorThatKeepsTheLastGoodMenu) {
  ConfigEnv env;
  env.install(kGood);
  struct Case {
    const char* key;
    const char* type;
    std::size_t max;
    std::string refusal;
  };
  const Case cases[] = {
      {"title", "url", 200, "The title is too long: at most 200 characters"},
      {"alias", "url", 64, "The alias is too long: at most 64 characters"},
      {"url", "url", 8192, "The link is too long: at most 8 KB"},
      {"browserName", "url", 200, "The browser name is too long: at most 200 characters"},
      {"command", "command", 16384, "The command is too long: at most 16 KB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The item sits in a sub-menu, and its capped text alone on the second line.
    auto file = [&](const std::string& text) {
      return fmt::format("{{\"items\": [{{\"type\": \"menu\", \"title\": \"M\", \"items\": [{{\"type\": \"{}\",\n\"{}\": \"{}\"}}]}}]}}",
                         c.type, c.key, text);
    };
    const std::string over(c.max + 1, 'a');
    write_text(env.path, file(over));
    hk::testing::capture_log();
    TrayConfig refused = reload_config();
    hk::testing::captured_log();
    // The place is the closing quote of the value: the key, its quotes, ": " and the text's quotes.
    const std::size_t column = std::string_view(c.key).size() + 2 + 2 + over.size() + 2;
    EXPECT_EQ(refused.error, fmt::format("{}, at line 2 column {}.", c.refusal, column));
    ASSERT_EQ(refused.items.size(), 1u);
    EXPECT_EQ(refused.items[0].title, "A");
    EXPECT_EQ(refused.terminal_app, "xterm");

    const std::string at_cap(c.max, 'a');
    write_text(env.path, file(at_cap));
    hk::testing::capture_log();
    TrayConfig loaded = reload_config();
    hk::testing::captured_log();
    EXPECT_FALSE(loaded.error.has_value()) << *loaded.error;
    ASSERT_EQ(loaded.items.size(), 1u);
    ASSERT_EQ(loaded.items[0].items.size(), 1u);
    EXPECT_EQ(write_record(loaded.items[0].items[0])[c.key], at_cap);
    env.install(kGood);
  }
}

TEST(ConfigState, ReloadRunsTheHooksInOrderAndEmitsTheView) {
  ConfigEnv env;
  env.install(kGood);
  std::vector<std::string> ran;
  set_reload_hook(ReloadHook::WakeClaudeUsage, [&] { ran.push_back("usage"); });
  set_reload_hook(ReloadHook::RebuildTrayMenu, [&] { ran.push_back("menu"); });
  set_reload_hook(ReloadHook::WakePinger, [&] { ran.push_back("pinger"); });
  set_reload_hook(ReloadHook::RegisterShortcuts, [&] {
    // A hook may read the configuration: the lock is not held while hooks run.
    ran.push_back("shortcuts " + lock_config()->config.canvas.shortcut);
  });
  hk::testing::capture_log();
  TrayConfig tray = reload_config();
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("config reloaded (1 items)"), std::string::npos) << log;
  EXPECT_EQ(ran, (std::vector<std::string>{"menu", "shortcuts Alt+Q", "pinger", "usage"}));
  auto changes = env.changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], tray_config_json(tray));
  EXPECT_EQ(env.fake.emitted()[0].label, "*");
  // A failed reload runs the same steps.
  ran.clear();
  write_text(env.path, "nope");
  (void)reload_config();
  EXPECT_EQ(ran.size(), 4u);
  ASSERT_EQ(env.changes().size(), 2u);
  EXPECT_TRUE(env.changes()[1]["error"].is_string());
}

TEST(ConfigState, TrayConfigJsonHasTheInterfaceKeysInOrder) {
  ConfigEnv env;
  env.install(kGood);
  Json view = tray_config_json(get_tray_config());
  std::vector<std::string> keys;
  for (const auto& [k, v] : view.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "source", "items", "terminalApp", "error", "harborkit2", "firstRun"}));
  EXPECT_EQ(view["path"], env.path.string());
  EXPECT_EQ(view["source"], "file");
  EXPECT_EQ(to_compact(view["items"]), R"([{"type":"url","title":"A","url":"https://a"}])");
  EXPECT_EQ(view["terminalApp"], "xterm");
  EXPECT_TRUE(view["error"].is_null());
  EXPECT_TRUE(view["harborkit2"].is_null());
  EXPECT_EQ(view["firstRun"], false);
}

TEST(ConfigState, PathWithBadBytesIsShownLossily) {
  ConfigEnv env;
  env.path = env.home.root() / "caf\xe9" / "config.json";
  env.install("{}");
  EXPECT_EQ(get_tray_config().path, (env.home.root() / "caf\xef\xbf\xbd" / "config.json").string());
}

TEST(ConfigWatcher, ReloadsOnTouchOnAnOlderCopyAndWhenTheFileComesBack) {
  ConfigEnv env;
  env.install(kGood);
  EXPECT_FALSE(check_config_once());
  EXPECT_TRUE(env.changes().empty());

  sh(env.path.parent_path(), "touch -d '2030-01-01 00:00:00' config.json");
  hk::testing::capture_log();
  EXPECT_TRUE(check_config_once());
  EXPECT_NE(hk::testing::captured_log().find("config.json changed on disk"), std::string::npos);
  EXPECT_EQ(env.changes().size(), 1u);
  EXPECT_FALSE(check_config_once());
  EXPECT_EQ(env.changes().size(), 1u);

  // Replaced by an older copy: the time differs, so it reloads although it is older.
  write_text(env.home.root() / "copy.json", R"({"terminalApp": "kitty"})");
  sh(env.home.root(), "touch -d '2001-01-01 00:00:00' copy.json");
  fs::rename(env.home.root() / "copy.json", env.path);
  EXPECT_TRUE(check_config_once());
  ASSERT_EQ(env.changes().size(), 2u);
  EXPECT_EQ(env.changes()[1]["terminalApp"], "kitty");

  // Deleted: nothing happens and the configuration in use stays.
  fs::remove(env.path);
  EXPECT_FALSE(check_config_once());
  EXPECT_FALSE(check_config_once());
  EXPECT_EQ(env.changes().size(), 2u);
  EXPECT_EQ(get_tray_config().terminal_app, "kitty");
  EXPECT_FALSE(get_tray_config().error.has_value());

  // An explicit reload while it is missing records the file error and keeps the configuration.
  TrayConfig missing = reload_config();
  EXPECT_EQ(missing.error, "config.json was not found at " + env.path.string() +
                               ". Put it back, or quit and start Harborkit Voza again to write a new one.");
  EXPECT_EQ(missing.terminal_app, "kitty");
  EXPECT_FALSE(check_config_once());

  // Back again: its time differs from the recorded none.
  write_text(env.path, "{}");
  EXPECT_TRUE(check_config_once());
  EXPECT_EQ(env.changes().back()["terminalApp"], "Terminal");
  EXPECT_TRUE(env.changes().back()["error"].is_null());
}

TEST(ConfigWatcher, ThreadPostsReloadsUntilStopped) {
  ConfigEnv env;
  env.install(kGood);
  constexpr auto every = std::chrono::milliseconds(20);
  start_config_watcher(every);
  start_config_watcher(every);  // a second start does nothing
  sh(env.path.parent_path(), "touch -d '2030-01-01 00:00:00' config.json");
  ASSERT_TRUE(hk::testing::eventually([&] { return !env.changes().empty(); }));
  ASSERT_EQ(env.changes().size(), 1u);
  stop_config_watcher();
  stop_config_watcher();  // stopping twice is harmless

  // After the stop a change stays unseen: no reload comes in fifty of the watcher's periods,
  // and the change is still there for the next look.
  sh(env.path.parent_path(), "touch -d '2031-01-01 00:00:00' config.json");
  std::this_thread::sleep_for(every * 50);
  EXPECT_EQ(env.changes().size(), 1u);
  EXPECT_NE(lock_config()->mtime, file_mtime(env.path));
}

}  // namespace
}  // namespace hk
