/*
 * Runs the older product's config lookup and import against files on disk in a ConfigEnv. A test
 * installs a config.json, may write a user-data.json at either of two places, calls the code, and
 * compares the answer with the resulting config.json, the config.backup- files beside it and the
 * change events the environment recorded. The older file has to be in place before the call that
 * looks for it. kOldMenu is the sample that the tests with a complete older menu share.
 */
#include "config/old_config.h"

#include <gtest/gtest.h>

#include <set>

#include "config_env.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

using testing::ConfigEnv;
using testing::read_text;
using testing::write_text;

// This and sandbox_place must spell the paths exactly as the lookup does, or the file written here
// goes unfound and the tests that expect a menu fail.
fs::path first_place(const ConfigEnv& env) { return env.home.root() / "config" / "Harborkit" / "user-data.json"; }
fs::path sandbox_place(const ConfigEnv& env) {
  return env.home.home() / ".var" / "app" / "com.plumwick.qz.harborkit" / "config" / "Harborkit" / "user-data.json";
}

// Titles carry tabs and spaces at both menu levels to show the trimming. The pinger and
// claudeUsage sections are partial, so the fields they lack must be filled in by the reader.
const char* kOldMenu = R"({"other": 1, "harborKitAppConfiguration": {
  "items": [
    {"type": "url", "title": " \tDocs \t", "url": "https://docs", "unknown": 5},
    {"type": "separator"},
    {"type": "menu", "title": "  Tools  ", "items": [
      {"type": "command", "title": "\tBuild ", "command": "make"},
      {"type": "script", "title": "Sync", "command": "git pull", "alias": "sy"}
    ]}
  ],
  "pinger": {"url": "old.example", "pingInterval": 900},
  "claudeUsage": {"enabled": false, "displayMetric": "seven_day"},
  "window": {"x": 3}
}})";

// Gives bare file names, so callers join them to the config folder again. That folder must exist,
// since directory_iterator throws otherwise.
std::set<std::string> backups(const ConfigEnv& env) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(env.path.parent_path())) {
    if (e.path().filename().string().starts_with("config.backup-")) out.insert(e.path().filename().string());
  }
  return out;
}

TEST(OldConfig, FindsTheMenuWithTitlesTrimmedAtEveryLevel) {
  ConfigEnv env;
  env.install("{}");
  write_text(first_place(env), kOldMenu);
  auto found = find_old_config();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, first_place(env));
  ASSERT_EQ(found->second.size(), 3u);
  EXPECT_EQ(found->second[0].title, "Docs");
  EXPECT_EQ(found->second[1].title, "");
  EXPECT_EQ(found->second[2].title, "Tools");
  EXPECT_EQ(found->second[2].items[0].title, "Build");
  EXPECT_EQ(found->second[2].items[1].alias, "sy");
  EXPECT_EQ(count_items(found->second), 3u);
  // The sample's pinger has no "enabled", which reads as true; url and interval come from the
  // file. The next line works the same way: compact, the 300000 interval and the empty orgId are
  // filled in.
  EXPECT_EQ(read_pinger_config(), (PingerConfig{true, "old.example", 900}));
  EXPECT_EQ(read_claude_usage_config(), (ClaudeUsageConfig{false, "seven_day", false, 300000, ""}));

  TrayConfig tray = get_tray_config();
  ASSERT_TRUE(tray.harborkit2.has_value());
  EXPECT_EQ(tray.harborkit2->path, first_place(env).string());
  EXPECT_EQ(tray.harborkit2->items, 3u);
}

// The first place decides as soon as its file is JSON with a harborKitAppConfiguration member,
// even when that member holds no usable menu: the sandbox file then stays hidden and the answer is
// "not found". The search moves on to the sandbox when the first file is absent, is not JSON or
// lacks the member.
TEST(OldConfig, WhichPlaceCountsAndWhatReadsAsNotFound) {
  struct Case {
    const char* name;
    const char* first;    // nullptr: no file
    const char* sandbox;  // nullptr: no file
    // Read only when found is true. A menu found at the first place is covered by the test above,
    // not by these cases.
    bool found_in_sandbox;
    bool found;
  };
  const char* usable = R"({"harborKitAppConfiguration": {"items": [{"type": "url", "title": "S", "url": "u"}]}})";
  const Case cases[] = {
      {"nothing anywhere", nullptr, nullptr, false, false},
      {"empty menu", R"({"harborKitAppConfiguration": {"items": []}})", nullptr, false, false},
      {"first without a usable menu hides the sandbox", R"({"harborKitAppConfiguration": {"items": [{"title": 1}]}})",
       usable, false, false},
      {"first without items hides the sandbox", R"({"harborKitAppConfiguration": {}})", usable, false, false},
      {"first without the member does not hide it", R"({"something": {}})", usable, true, true},
      {"first not JSON does not hide it", "{nope", usable, true, true},
      {"member that is not an object", R"({"harborKitAppConfiguration": []})", nullptr, false, false},
      {"sandbox alone", nullptr, usable, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    env.install("{}");
    if (c.first) write_text(first_place(env), c.first);
    if (c.sandbox) write_text(sandbox_place(env), c.sandbox);
    auto found = find_old_config();
    EXPECT_EQ(found.has_value(), c.found);
    // EXPECT_EQ does not end the test, so this guard keeps a wrong "not found" from dereferencing
    // an empty optional.
    if (found) {
      EXPECT_EQ(found->first, c.found_in_sandbox ? sandbox_place(env) : first_place(env));
    }
    EXPECT_EQ(get_tray_config().harborkit2.has_value(), c.found);
  }
}

TEST(Import, WithoutTheOlderProductNothingChanges) {
  ConfigEnv env;
  // A rewrite by the import would drop the unknown key, so comparing the text byte for byte shows
  // that the file was not written at all.
  env.install("{\"mine\": 1}");
  auto result = import_from_harborkit2();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Harborkit 2 config not found");
  EXPECT_EQ(env.file(), "{\"mine\": 1}");
  EXPECT_TRUE(backups(env).empty());
  EXPECT_TRUE(env.changes().empty());
}

TEST(Import, BacksUpReplacesTheMenuAndMarksTheSource) {
  ConfigEnv env;
  // The three parts meet different fates: "mine" is dropped, "terminalApp" is kept, and the item
  // "Old" gives way to the imported menu.
  const std::string before = R"({"mine": 1, "terminalApp": "kitty", "items": [{"type": "url", "title": "Old", "url": "x"}]})";
  env.install(before);
  write_text(sandbox_place(env), kOldMenu);
  hk::testing::capture_log();
  auto result = import_from_harborkit2();
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->source, "harborkit2");
  ASSERT_EQ(result->items.size(), 3u);
  EXPECT_EQ(result->items[0].title, "Docs");
  EXPECT_EQ(result->terminal_app, "kitty");

  auto names = backups(env);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(read_text(env.path.parent_path() / *names.begin()), before);
  EXPECT_NE(log.find("backed up config to " + (env.path.parent_path() / *names.begin()).string()), std::string::npos);
  EXPECT_NE(log.find("imported tray items from " + sandbox_place(env).string()), std::string::npos);

  // The rewritten file is the whole-file form: the hand-added key is gone, settings stay.
  std::string after = env.file();
  EXPECT_EQ(after.find("\"mine\""), std::string::npos);
  auto loaded = load_config(env.path);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->terminal_app, "kitty");
  // The sample's pinger says 900, yet the defaults remain: importing into an existing config
  // brings over the menu and not the meter settings.
  EXPECT_EQ(loaded->pinger, PingerConfig{});

  // The reload's event still carries the earlier source; the answer carries the new one.
  ASSERT_EQ(env.changes().size(), 1u);
  EXPECT_EQ(env.changes()[0]["source"], "file");
}

// The second backup must get a name of its own even when it follows at once. With a shared name
// one text would overwrite the other and the set would hold one entry.
TEST(Import, TwoImportsInOneSecondKeepBothBackups) {
  ConfigEnv env;
  env.install(R"({"first": true})");
  write_text(first_place(env), kOldMenu);
  ASSERT_TRUE(import_from_harborkit2().has_value());
  // Read between the two calls, because the second import backs up what the first one wrote.
  std::string between = env.file();
  ASSERT_TRUE(import_from_harborkit2().has_value());
  auto names = backups(env);
  ASSERT_EQ(names.size(), 2u);
  std::set<std::string> contents;
  for (const auto& n : names) contents.insert(read_text(env.path.parent_path() / n));
  EXPECT_EQ(contents, (std::set<std::string>{R"({"first": true})", between}));
}

TEST(Import, BrokenConfigIsBackedUpAndReplacedByDefaultsWithTheImportedMenu) {
  ConfigEnv env;
  env.install(R"({"terminalApp": null})");
  // Makes sure the config really starts out broken; otherwise the cleared error and the default
  // terminal below would prove nothing.
  ASSERT_TRUE(get_tray_config().error.has_value());
  write_text(first_place(env), kOldMenu);
  auto result = import_from_harborkit2();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->error.has_value());
  EXPECT_EQ(result->terminal_app, "Terminal");
  EXPECT_EQ(result->items.size(), 3u);
  ASSERT_EQ(backups(env).size(), 1u);
  EXPECT_EQ(read_text(env.path.parent_path() / *backups(env).begin()), R"({"terminalApp": null})");
}

TEST(Import, WithoutConfigJsonThereIsNoBackup) {
  ConfigEnv env;
  env.install("{}");
  fs::remove(env.path);
  write_text(first_place(env), kOldMenu);
  ASSERT_TRUE(import_from_harborkit2().has_value());
  EXPECT_TRUE(backups(env).empty());
  EXPECT_TRUE(load_config(env.path).has_value());
}

}  // namespace
}  // namespace hk
