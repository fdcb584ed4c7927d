/*
 * Pins how configuration text becomes records and which sentence the user gets when it cannot.
 * Most tests hand literal JSON to parse_app_config and compare the fields or the error; the file
 * tests go through load_config and file_mtime inside a temporary home. A single item is also read
 * from an already parsed tree, and the counting of items is checked on records built by hand. The
 * tests share no state and can run in any order. Most error texts are compared in full, so a
 * change of wording or of a reported position must be made here too.
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_home.h"

namespace hk {
namespace {

using testing::TempHome;
using testing::write_text;

// Equality with AppConfig{} shows that the parser and the record agree on defaults, but it would
// still hold if both changed together. The literal values after it catch that. The error() in the
// assertion message is evaluated only when the assertion fails, so it is never read from a
// successful result.
TEST(ConfigReader, EmptyObjectLoadsEveryDefault) {
  auto config = parse_app_config("{}");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(*config, AppConfig{});
  EXPECT_TRUE(config->items.empty());
  EXPECT_EQ(config->terminal_app, "Terminal");
  EXPECT_FALSE(config->editor_app.has_value());
  EXPECT_EQ(config->pinger.ping_interval, 500u);
  EXPECT_EQ(config->claude_usage.poll_interval_ms, 300000u);
  EXPECT_EQ(config->claude_usage.display_metric, "five_hour");
  EXPECT_EQ(config->launcher.shortcut, "Alt+Space");
  EXPECT_EQ(config->canvas.shortcut, "Alt+Shift+D");
  EXPECT_TRUE(config->stats.enabled);
}

TEST(ConfigReader, ReadsEveryFieldAndSkipsUnknownKeys) {
  // Besides ordinary values, the text holds an unknown key given twice with different types, an
  // unknown key inside an item, an item type the application does not know, an item without a
  // type, and nulls for optional fields. None of these may make the load fail.
  const char* text = R"({
  "future": {"anything": [1, 2]},
  "future": null,
  "items": [
    {"type": "menu", "title": "Tools", "extra": true, "items": [
      {"type": "url", "title": "Docs", "alias": "docs", "url": "https://example.com", "browserName": "Firefox"},
      {"type": "teleport", "title": "Odd"}
    ]},
    {"title": "No type"},
    {"type": "command", "command": "ls", "alias": null, "url": null}
  ],
  "terminalApp": "Konsole",
  "editorApp": null,
  "pinger": {"enabled": false, "url": "example.org", "pingInterval": 250},
  "claudeUsage": {"enabled": false, "displayMetric": "seven_day", "compact": true, "pollIntervalMs": 60000, "orgId": "o"},
  "launcher": {"enabled": false, "shortcut": "Alt+K"},
  "canvas": {"shortcut": "Alt+Q"},
  "stats": {"enabled": false}
})";
  auto config = parse_app_config(text);
  ASSERT_TRUE(config.has_value()) << config.error();
  ASSERT_EQ(config->items.size(), 3u);
  const TrayItem& tools = config->items[0];
  EXPECT_EQ(tools.title, "Tools");
  ASSERT_EQ(tools.items.size(), 2u);
  EXPECT_EQ(tools.items[0].alias, "docs");
  EXPECT_EQ(tools.items[0].browser_name, "Firefox");
  // An unknown type is kept as its text rather than dropped or refused, and a missing type or
  // title reads as an empty string.
  EXPECT_EQ(tools.items[1].type, "teleport");
  EXPECT_EQ(config->items[1].type, "");
  EXPECT_EQ(config->items[2].title, "");
  EXPECT_EQ(config->items[2].command, "ls");
  // For an optional field an explicit null means the same as leaving the key out; the next test
  // shows that null is refused for terminalApp and items.
  EXPECT_FALSE(config->items[2].alias.has_value());
  EXPECT_EQ(config->terminal_app, "Konsole");
  EXPECT_FALSE(config->editor_app.has_value());
  // The extra parentheses are needed: the macro would otherwise split its arguments at the commas
  // inside the braces.
  EXPECT_EQ(config->pinger, (PingerConfig{false, "example.org", 250}));
  EXPECT_EQ(config->claude_usage, (ClaudeUsageConfig{false, "seven_day", true, 60000, "o"}));
  EXPECT_EQ(config->launcher, (LauncherConfig{false, "Alt+K"}));
  EXPECT_EQ(config->canvas.shortcut, "Alt+Q");
  EXPECT_FALSE(config->stats.enabled);
}

// Two kinds of failure are told apart by their form. Broken JSON gives "parse error at line L,
// column C: ", while sound JSON of the wrong shape gives the reason followed by "at line L column
// C", without the comma.
TEST(ConfigReader, FailuresNameWhatAndWhere) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // exact, or a prefix when it ends in "…"
  };
  // Positions count from 1. A wrong scalar is reported at its last character: in {"terminalApp":
  // null} the null fills columns 17 to 20, hence column 20. A wrong list or object is reported at
  // its opening bracket, and a duplicate key at its closing quote. The last case is 2^64, one
  // above the largest u64, which is read as a floating point number and so refused by type.
  const Case cases[] = {
      {"empty file", "", "parse error at line 1, column 1: …"},
      {"only white space", "  \n ", "parse error at line 2, column 2: …"},
      {"null terminalApp", R"({"terminalApp": null})", "invalid type: null, expected a string at line 1 column 20"},
      {"null items", R"({"items": null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {"negative pingInterval", R"({"pinger": {"pingInterval": -5}})",
       "invalid value: integer `-5`, expected u64 at line 1 column 30"},
      {"fractional pingInterval", R"({"pinger": {"pingInterval": 1.5}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 31"},
      {"quoted pingInterval", R"({"pinger": {"pingInterval": "500"}})",
       "invalid type: string \"500\", expected u64 at line 1 column 33"},
      {"duplicate pinger", "{\n  \"pinger\": {},\n  \"stats\": {},\n  \"pinger\": {}\n}",
       "duplicate field `pinger` at line 4 column 10"},
      {"bad value three levels deep",
       "{\"items\": [\n {\"type\": \"menu\", \"items\": [\n  {\"type\": \"menu\", \"items\": [\n   {\"title\": 7}\n  ]}\n ]}\n]}",
       "invalid type: integer `7`, expected a string at line 4 column 14"},
      {"trailing value", "{}\n{}", "parse error at line 2, column 1: …"},
      {"trailing comma", R"({"items": [],})", "parse error at line 1, column 14: …"},
      {"top level is a list", "[]", "invalid type: sequence, expected struct AppConfig at line 1 column 1"},
      {"section of the wrong type", R"({"pinger": "x"})",
       "invalid type: string \"x\", expected struct PingerConfig at line 1 column 14"},
      {"item of the wrong type", R"({"items": [3]})", "invalid type: integer `3`, expected struct TrayItem at line 1 column 12"},
      {"list where an item belongs", R"({"items": [{"items": {}}]})",
       "invalid type: map, expected a sequence at line 1 column 22"},
      {"pollIntervalMs above u64", R"({"claudeUsage": {"pollIntervalMs": 18446744073709551616}})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 55"},
  };
  for (const auto& c : cases) {
    // The loop's assertions share the same source lines, so the trace is what tells which case
    // failed. A failed ASSERT leaves the whole test, and the cases after it are not run.
    SCOPED_TRACE(c.name);
    auto config = parse_app_config(c.text);
    ASSERT_FALSE(config.has_value());
    if (c.error.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so its length is measured instead of cutting one
      // character. What follows the prefix is left open.
      std::string prefix = c.error.substr(0, c.error.size() - std::string("…").size());
      EXPECT_TRUE(config.error().starts_with(prefix)) << config.error();
    } else {
      EXPECT_EQ(config.error(), c.error);
    }
  }
}

// Each menu opens an object and a list, so 100000 menus ask for about 200000 levels. The reader
// must stop at its limit with an error; the column is left out of the check.
TEST(ConfigReader, DeepNestingFailsInsteadOfExhaustingTheStack) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"({"type": "menu", "items": [)";
  for (int i = 0; i < 100000; ++i) deep += "]}";
  auto config = parse_app_config(R"({"items": [)" + deep + "]}");
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(config.error().starts_with("recursion limit exceeded at line 1 column ")) << config.error();
  // The limit must leave room for real menus: 30 nested ones make 60 levels, plus the outer object
  // and its list, 62 in all, and still load.
  std::string fine = R"({"items": [)";
  for (int i = 0; i < 30; ++i) fine += R"({"type": "menu", "items": [)";
  for (int i = 0; i < 30; ++i) fine += "]}";
  EXPECT_TRUE(parse_app_config(fine + "]}").has_value());
}

// The rule holds at the top level and inside items alike. In the refused text the second "title"
// key fills columns 27 to 33, which gives the column in the message.
TEST(ConfigReader, UnknownKeysMayRepeatButKnownOnesMayNot) {
  EXPECT_TRUE(parse_app_config(R"({"x": 1, "x": 2, "items": [{"y": 1, "y": 2}]})").has_value());
  auto dup = parse_app_config(R"({"items": [{"title": "a", "title": "b"}]})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "duplicate field `title` at line 1 column 33");
}

TEST(ConfigReader, LoadConfigNamesConfigJsonForFileFaults) {
  TempHome home;
  auto missing = load_config(home.root() / "nothing.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "config.json was not found at " + (home.root() / "nothing.json").string() +
                                 ". Put it back, or quit and start Harborkit Voza again to write a new one.");
  // A FIFO is refused at once instead of waiting for a writer that never comes.
  auto fifo = home.root() / "fifo.json";
  // Without this check a failed mkfifo would leave no file, and the test would go on to compare
  // the wrong error.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto refused = load_config(fifo);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "config.json at " + fifo.string() + " is not a regular file. Replace it with a file and reload.");
  // The byte E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the closing
  // quote right after it breaks.
  auto latin1 = write_text(home.root() / "latin1.json", "{\"terminalApp\": \"Caf\xe9\"}");
  auto bad = load_config(latin1);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
}

TEST(ConfigReader, FileMtimeFollowsTheFile) {
  TempHome home;
  auto path = home.root() / "f.json";
  // A missing file gives no time rather than an error.
  EXPECT_FALSE(file_mtime(path).has_value());
  write_text(path, "{}");
  auto first = file_mtime(path);
  ASSERT_TRUE(first.has_value());
  // Sets a fixed time with a fraction, so the test needs no sleep between two writes. The .789
  // seconds must come back as 789000000 nanoseconds, which shows that the part below a second is
  // not lost.
  testing::sh(home.root(), "touch -d '2001-02-03 04:05:06.789' f.json");
  auto second = file_mtime(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*first, *second);
  EXPECT_EQ(second->nsec, 789000000);
}

// This reader gets a tree instead of text, so its error has the same wording as the parser's but
// no line and column.
TEST(ConfigReader, TrayItemReaderChecksRecords) {
  auto ok = read_tray_item(Json::parse(R"({"type": "url", "title": "A", "url": "https://a"})"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->url, "https://a");
  auto bad = read_tray_item(Json::parse(R"({"type": 1})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid type: integer `1`, expected a string");
}

TEST(ConfigRecords, CountItemsCountsRunnableItemsThroughMenus) {
  std::vector<TrayItem> items(3);
  items[0].type = "separator";
  items[1].type = "url";
  items[2].type = "menu";
  items[2].items.resize(2);
  items[2].items[0].type = "command";
  items[2].items[1].type = "command";
  // The separator counts 0, the url 1, and the menu nothing for itself but 2 for the commands
  // inside it: 3 in all.
  EXPECT_EQ(count_items(items), 3u);
}

}  // namespace
}  // namespace hk
