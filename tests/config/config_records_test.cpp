// Every config record goes through its one declaration and back unchanged.
#include <gtest/gtest.h>

#include "config/config_state.h"
#include "support/record_round_trip.h"

namespace hk {
namespace {

using testing::expect_round_trip;

TrayItem item(std::string type, std::string title) {
  TrayItem t;
  t.type = std::move(type);
  t.title = std::move(title);
  return t;
}

TEST(ConfigRecords, EveryRecordReadsBackWhatItWrites) {
  TrayItem link = item("url", "Docs");
  link.alias = "docs";
  link.url = "https://example.com";
  link.browser_name = "Firefox";
  TrayItem run = item("script", "Date");
  run.command = "date";
  TrayItem menu = item("menu", "Tools");
  menu.items = {link, item("separator", ""), run};

  AppConfig config;
  config.items = {menu, link};
  config.terminal_app = "Konsole";
  config.editor_app = "code";
  config.pinger = PingerConfig{false, "example.org", 250};
  config.claude_usage = ClaudeUsageConfig{false, "seven_day", true, 60000, "org"};
  config.launcher = LauncherConfig{false, "Alt+K"};
  config.canvas.shortcut = "Alt+Q";
  config.stats.enabled = false;
  for (const AppConfig& c : {config, AppConfig{}, default_config()}) {
    SCOPED_TRACE(to_compact(write_record(c)));
    EXPECT_EQ(expect_round_trip(c), c);
  }

  TrayConfig tray;
  tray.path = "/c/config.json";
  tray.source = "harborkit2";
  tray.items = config.items;
  tray.terminal_app = "xterm";
  tray.error = "invalid type: null, expected a string at line 1 column 20";
  tray.harborkit2 = OldMenuInfo{"/old/user-data.json", 3};
  tray.first_run = true;
  TrayConfig back = expect_round_trip(tray);
  EXPECT_EQ(back.harborkit2->items, 3u);
  EXPECT_EQ(back.error, tray.error);
  EXPECT_EQ(back.items, tray.items);
}

TEST(ConfigRecords, AbsentTextsAndEmptySubMenusAreLeftOut) {
  AppConfig config;
  config.items = {item("separator", "")};
  EXPECT_EQ(to_compact(write_record(config.items)), R"([{"type":"separator","title":""}])");
  Json json = write_record(config);
  EXPECT_FALSE(json.contains("editorApp"));
  EXPECT_EQ(to_compact(json["pinger"]), R"({"enabled":true,"url":"www.google.com","pingInterval":500})");
}

}  // namespace
}  // namespace hk
