// Every config record goes through its one declaration and back unchanged.
#include <gtest/gtest.h>

#include "config/config_state.h"
#include "support/record_round_trip.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using testing::expect_round_trip;

// Only type and title are set. The optional texts stay unset and the sub-item list stays empty, so
// each test fills in just the keys it wants to see written.
TrayItem item(std::string type, std::string title) {
  TrayItem t;
  t.type = std::move(type);
  t.title = std::move(title);
  return t;
}

// A program in a folder, as find_in_path sees one.
void make_program(const std::filesystem::path& path) {
  testing::write_text(path, "#!/bin/sh\n");
  // write_text leaves a plain file, so the owner's execute bit has to be added before the file can
  // pass for a program.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(ConfigRecords, AFreshMenuNamesTheDesktopsTerminal) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<const char*> programs;  // in the folder on PATH
    const char* chooser_target;         // what x-terminal-emulator links to, if anything
    std::string expected;               // "" for none
  };
  // In the first case x-terminal-emulator links to gnome-terminal.wrapper, and the answer is
  // gnome-terminal although konsole and xterm are there too. In the fifth it is a plain file that
  // leads to no other program, so it is passed over and the list gives xterm.
  const Case cases[] = {
      {"the alternative's wrapper names its program", {"konsole", "xterm", "gnome-terminal", "gnome-terminal.wrapper"},
       "gnome-terminal.wrapper", "gnome-terminal"},
      {"the alternative before the list", {"xterm", "tilix"}, "tilix", "tilix"},
      {"the list in its order", {"xterm", "xfce4-terminal", "konsole"}, nullptr, "konsole"},
      {"xfce before xterm", {"xterm", "xfce4-terminal"}, nullptr, "xfce4-terminal"},
      {"a chooser that is itself the program", {"x-terminal-emulator", "xterm"}, nullptr, "xterm"},
      {"nothing", {}, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome t;
    fs::path bin = t.root() / "bin";
    fs::create_directories(bin);
    for (const char* program : c.programs) make_program(bin / program);
    if (c.chooser_target) fs::create_symlink(bin / c.chooser_target, bin / "x-terminal-emulator");
    // The folder is handed over as an argument here, while default_config() below has to find the
    // same folder through PATH.
    auto found = desktop_terminal(bin.string());
    EXPECT_EQ(found.value_or(""), c.expected);
    // The fresh menu takes it; with none it keeps "Terminal", the system's choice at each run.
    t.set_env("PATH", bin.string());
    EXPECT_EQ(default_config().terminal_app, c.expected.empty() ? "Terminal" : c.expected);
  }
  // A target outside PATH is named by its path.
  testing::TempHome t;
  fs::create_directories(t.root() / "bin");
  make_program(t.root() / "terminator");
  fs::create_symlink(t.root() / "terminator", t.root() / "bin" / "x-terminal-emulator");
  // canonical() also resolves links in the temporary folder's own path, so the comparison holds
  // where that folder is itself reached through a link.
  EXPECT_EQ(desktop_terminal((t.root() / "bin").string()), fs::canonical(t.root() / "terminator").string());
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

  // The values set here differ from the defaults, such as a ping interval of 250 against 500. A
  // field left out of its record's declaration would read back as its default and fail the
  // comparison.
  AppConfig config;
  config.items = {menu, link};
  config.terminal_app = "Konsole";
  config.editor_app = "code";
  config.pinger = PingerConfig{false, "example.org", 250};
  config.claude_usage = ClaudeUsageConfig{false, "seven_day", true, 60000, "org"};
  config.launcher = LauncherConfig{false, "Alt+K"};
  config.canvas.shortcut = "Alt+Q";
  config.stats.enabled = false;
  // The three cover a filled configuration, one with nothing set, and the menu of a fresh start.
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
  // The empty title is still written, because title is a plain text. Only the texts that can be
  // absent, and an empty sub-menu list, lose their keys.
  EXPECT_EQ(to_compact(write_record(config.items)), R"([{"type":"separator","title":""}])");
  Json json = write_record(config);
  EXPECT_FALSE(json.contains("editorApp"));
  EXPECT_EQ(to_compact(json["pinger"]), R"({"enabled":true,"url":"www.google.com","pingInterval":500})");
}

}  // namespace
}  // namespace hk
