/*
 * Checks the functions that change single settings, and the open, reveal and copy actions. A
 * setter edits the current config.json and the change is reloaded, so the getters, which take no
 * arguments, and the environment's change events follow it; a test therefore installs a config
 * first. An edit of a file that does not load is refused with the reader's message and leaves the
 * text alone. The last two tests look at what reaches the fake host instead of the file.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include "config_env.h"
#include "core/commands.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

using testing::ConfigEnv;
using testing::write_text;

// Returns what was logged while fn ran. fn gives back nothing, which lets callers use ASSERT
// macros inside it, as those need a void function.
std::string captured_log(const std::function<void()>& fn) {
  hk::testing::capture_log();
  fn();
  return hk::testing::captured_log();
}

TEST(Settings, TogglingThePingerTwice) {
  ConfigEnv env;
  env.install(R"({"pinger": {"url": "h", "enabled": true}})");
  // A failed ASSERT in here leaves the lambda and not the test, so the checks below it still run.
  std::string log = captured_log([] {
    ASSERT_TRUE(set_pinger_enabled(!pinger_enabled()).has_value());
    EXPECT_EQ(Json::parse(testing::read_text(current_config_path()))["pinger"]["enabled"], false);
    EXPECT_FALSE(pinger_enabled());
    // Turns the pinger back on only if pinger_enabled already reflects the first edit; with a
    // stale true it would switch it off a second time.
    ASSERT_TRUE(set_pinger_enabled(!pinger_enabled()).has_value());
  });
  // The one-line text comes back indented by two spaces and with a final newline, while "url"
  // stays ahead of "enabled": an edit reformats the file but keeps the key order.
  EXPECT_EQ(env.file(), "{\n  \"pinger\": {\n    \"url\": \"h\",\n    \"enabled\": true\n  }\n}\n");
  EXPECT_TRUE(pinger_enabled());
  auto hidden = log.find("] pinger hidden\n");
  auto shown = log.find("] pinger shown\n");
  ASSERT_NE(hidden, std::string::npos) << log;
  ASSERT_NE(shown, std::string::npos) << log;
  EXPECT_LT(hidden, shown);
  // One event for each of the two edits.
  EXPECT_EQ(env.changes().size(), 2u);
}

// Setting one value in a file without the section writes all five keys, so the other four are
// stored at their defaults. The empty displayMetric is kept as given and not swapped for a
// default.
TEST(Settings, UsageValueAddsAWholeDefaultSection) {
  ConfigEnv env;
  env.install(R"({"items": []})");
  ASSERT_TRUE(set_claude_usage_value("displayMetric", "").has_value());
  EXPECT_EQ(to_compact(Json::parse(env.file())),
            R"({"items":[],"claudeUsage":{"enabled":true,"displayMetric":"","compact":false,"pollIntervalMs":300000,"orgId":""}})");
  ASSERT_TRUE(set_claude_usage_value("compact", !claude_usage_compact()).has_value());
  EXPECT_TRUE(claude_usage_compact());
  ASSERT_TRUE(set_claude_usage_value("enabled", false).has_value());
  EXPECT_FALSE(claude_usage_enabled());
}

// The answer joins two independent sources: "on" is the switch in config.json, true here although
// the file has no stats section, and "sends" is what set_stats_sends was last told.
TEST(Settings, StatsAnswerTheirState) {
  ConfigEnv env;
  env.install("{}");
  // Must come before command_body, which looks the commands up by name.
  register_config_commands();
  set_stats_sends(true);
  auto state = (*command_body("stats_state"))(Args(Json::object(), "main"));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(to_compact(*state), R"({"on":true,"sends":true})");
  Json off = Json::parse(R"({"on": false})");
  std::string log;
  CommandResult set;
  log = captured_log([&] { set = (*command_body("set_stats"))(Args(off, "main")); });
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(to_compact(*set), R"({"on":false,"sends":true})");
  EXPECT_NE(log.find("] stats: turned off in Settings\n"), std::string::npos) << log;
  // Asks again through the other command, which shows that the switch was stored and not just
  // echoed by set_stats.
  EXPECT_EQ(to_compact(*(*command_body("stats_state"))(Args(Json::object(), "main"))), R"({"on":false,"sends":true})");
  EXPECT_FALSE(config_stats_enabled());
  // A build with nowhere to send the record says so, whatever the switch.
  set_stats_sends(false);
  EXPECT_EQ(to_compact(*(*command_body("stats_state"))(Args(Json::object(), "main"))), R"({"on":false,"sends":false})");
}

// The error is a fixed opening plus the reader's message with its position. In {"pinger": null}
// the null fills columns 12 to 15 and its last character, 15, is reported; for the list in
// {"stats": []} it is the opening bracket at 11.
TEST(Settings, SectionThatIsNotAnObjectIsRefused) {
  struct Case {
    const char* name;
    std::function<std::expected<void, std::string>()> edit;
    std::string text;
    std::string error;
  };
  const std::string has_error = "config.json has an error, fix it first: ";
  const Case cases[] = {
      {"pinger", [] { return set_pinger_enabled(false); }, R"({"pinger": null})",
       has_error + "invalid type: null, expected struct PingerConfig at line 1 column 15"},
      {"stats", [] { return set_stats(false); }, R"({"stats": []})",
       has_error + "invalid type: sequence, expected struct StatsConfig at line 1 column 11"},
      {"claudeUsage", [] { return set_claude_usage_value("orgId", "o"); }, R"({"claudeUsage": 3})",
       has_error + "invalid type: integer `3`, expected struct ClaudeUsageConfig at line 1 column 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    env.install(c.text);
    std::expected<void, std::string> result;
    std::string log = captured_log([&] { result = c.edit(); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(env.file(), c.text);
    EXPECT_TRUE(env.changes().empty());
    // The "pinger hidden" and "stats: turned" lines belong to edits that went through, so a
    // refused one must not log them.
    EXPECT_EQ(log.find("pinger hidden"), std::string::npos);
    EXPECT_EQ(log.find("stats: turned"), std::string::npos);
  }
}

TEST(Settings, BrokenFileRefusesEveryEdit) {
  ConfigEnv env;
  env.install("{\"items\": []}");
  // Replaces the good file without a reload, so the configuration in memory is still the one from
  // install. The parse error sits at column 12, the brace that follows the open bracket.
  write_text(env.path, "{\"items\": [}");
  // Accepts whatever id it is given, so a refusal of set_editor below can come only from the
  // broken file.
  set_editor_lookup([](const std::string& id) { return EditorMatch{id, "Code", "/usr/bin/code"}; });
  const std::function<std::expected<void, std::string>()> edits[] = {
      [] { return set_pinger_enabled(false); }, [] { return set_stats(false); },
      [] { return set_claude_usage_value("compact", true); }, [] { return set_editor("code.desktop"); }};
  for (const auto& edit : edits) {
    auto result = edit();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("config.json has an error, fix it first: parse error at line 1, column 12"))
        << result.error();
    EXPECT_EQ(env.file(), "{\"items\": [}");
  }
  // The flags still read the last good configuration.
  EXPECT_TRUE(pinger_enabled());
  EXPECT_TRUE(config_stats_enabled());
}

TEST(Settings, EditorIsStoredByItsIdOnlyWhenInstalled) {
  ConfigEnv env;
  // "editorApp" exists already, as null, between two other keys; the stored id must take its place
  // there and leave "x" alone.
  env.install(R"({"items": [], "editorApp": null, "x": 1})");
  // No lookup has been set in this test yet, and the id is refused as not installed.
  auto refused = set_editor("code.desktop");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "That editor is not installed");
  set_editor_lookup([](const std::string& id) -> std::optional<EditorMatch> {
    if (id != "code.desktop") return std::nullopt;
    return EditorMatch{id, "Visual Studio Code", "/usr/share/code/code"};
  });
  EXPECT_EQ(set_editor("nano.desktop").error(), "That editor is not installed");
  EXPECT_EQ(env.file(), R"({"items": [], "editorApp": null, "x": 1})");
  std::expected<void, std::string> set;
  // The lookup compares with the exact id, so the surrounding spaces must be gone before it is
  // asked. The file gets the id, while the name and path of the match go to the log.
  std::string log = captured_log([&] { set = set_editor("  code.desktop "); });
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(to_compact(Json::parse(env.file())), R"({"items":[],"editorApp":"code.desktop","x":1})");
  EXPECT_NE(log.find("] editor: Visual Studio Code at /usr/share/code/code\n"), std::string::npos) << log;
}

// Opening passes the path as it is, revealing passes it with links resolved, and copying passes
// even an empty text on to the host.
TEST(Settings, OpenRevealAndCopyGoThroughTheHost) {
  ConfigEnv env;
  env.install("{}");
  ASSERT_TRUE(open_config().has_value());
  ASSERT_TRUE(reveal_config().has_value());
  ASSERT_TRUE(copy_text("").has_value());
  ASSERT_TRUE(copy_text("x y").has_value());
  auto canonical = fs::canonical(env.path).string();
  EXPECT_EQ(env.fake.calls(), (std::vector<std::string>{"open " + env.path.string(), "reveal " + canonical, "copy ",
                                                         "copy x y"}));
  // From here on the host fails with these texts, and callers must get them back unchanged. The
  // recorded calls are compared before this, so the failing ones do not count there.
  env.fake.fail("copy_text", "The clipboard is not available.");
  EXPECT_EQ(copy_text("z").error(), "The clipboard is not available.");
  env.fake.fail("open_path", "No application opens this file.");
  EXPECT_EQ(open_config().error(), "No application opens this file.");
}

TEST(Settings, RevealOfAMissingFileOpensNothing) {
  ConfigEnv env;
  env.install("{}");
  // Removed after install, so the config path is still known but leads to nothing. The reveal must
  // fail with the system's message before the host is asked.
  fs::remove(env.path);
  auto result = reveal_config();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No such file or directory");
  EXPECT_TRUE(env.fake.calls().empty());
}

}  // namespace
}  // namespace hk
