#include "config/prepare.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config_env.h"
#include "core/files.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

using testing::ConfigEnv;
using testing::write_text;

// The log holds the lines of this one start, not those of earlier ones in the same test.
struct Started {
  ConfigValues values;
  std::string log;
};

// The capture must begin before prepare_config, or its first lines are lost. The braces evaluate
// left to right, so the log is read after the values have been moved out.
Started start(const PrepareDeps& deps = {}) {
  hk::testing::capture_log();
  ConfigValues values = prepare_config(deps);
  return {std::move(values), hk::testing::captured_log()};
}

// Matches a whole message, from the "] " that ends the line's prefix to the newline. "added to
// config.json: launcher" would not match a line that goes on with ", canvas".
bool logged(const Started& s, const std::string& line) { return s.log.find("] " + line + "\n") != std::string::npos; }

fs::path old_file(const ConfigEnv& env) { return env.home.root() / "config" / "Harborkit" / "user-data.json"; }

// No install here, so config.json does not exist when the start begins.
TEST(PrepareConfig, FreshInstallWritesTheDefaultMenu) {
  ConfigEnv env;
  Started s = start();
  EXPECT_EQ(s.values.path, env.path);
  EXPECT_EQ(s.values.source, "default");
  EXPECT_TRUE(s.values.first_run);
  EXPECT_FALSE(s.values.error.has_value());
  EXPECT_EQ(s.values.config, default_config());
  EXPECT_EQ(env.file(), config_text(app_config_json(default_config())));
  // The reported time must be taken after the write, since there was no file before it.
  EXPECT_EQ(s.values.mtime, file_mtime(env.path));
  EXPECT_TRUE(logged(s, "first run: config.json is new")) << s.log;
  EXPECT_TRUE(logged(s, "Harborkit 2 config not found, writing the default menu")) << s.log;
  EXPECT_TRUE(logged(s, "config loaded from " + env.path.string() + " (3 items)")) << s.log;
  // The default text already holds every section, so the step that adds missing ones has nothing
  // to report.
  EXPECT_EQ(s.log.find("added to config.json"), std::string::npos);
}

// Pinger settings come over as they are, with gaps filled from defaults: the first case has no url
// and gets kDefaultPingHost. The usage meter differs: the older file says "enabled": false, yet
// the result is true, while compact and orgId are kept.
TEST(PrepareConfig, FreshInstallImportsTheOlderProduct) {
  struct Case {
    const char* name;
    std::string old;
    PingerConfig pinger;
    ClaudeUsageConfig usage;
  };
  // A bare member without outer braces, so that a case can close the object right after it or
  // append further sections first.
  const std::string menu = R"("items": [{"type": "url", "title": " A ", "url": "a"}, {"type": "separator"},
      {"type": "menu", "title": "M", "items": [{"type": "command", "title": "C", "command": "c"}]}])";
  const Case cases[] = {
      {"with meter settings",
       R"({"harborKitAppConfiguration": {)" + menu +
           R"(, "pinger": {"enabled": false, "pingInterval": 800}, "claudeUsage": {"enabled": false, "compact": true, "orgId": "o"}}})",
       PingerConfig{false, kDefaultPingHost, 800}, ClaudeUsageConfig{true, "five_hour", true, 300000, "o"}},
      {"without usage-meter settings", R"({"harborKitAppConfiguration": {)" + menu + "}}", PingerConfig{},
       ClaudeUsageConfig{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    write_text(old_file(env), c.old);
    Started s = start();
    EXPECT_EQ(s.values.source, "harborkit2");
    EXPECT_TRUE(s.values.first_run);
    ASSERT_EQ(s.values.config.items.size(), 3u);
    EXPECT_EQ(s.values.config.items[0].title, "A");
    EXPECT_EQ(s.values.config.pinger, c.pinger);
    EXPECT_EQ(s.values.config.claude_usage, c.usage);
    EXPECT_EQ(s.values.config.terminal_app, "Terminal");
    EXPECT_TRUE(logged(s, "imported 3 tray items from " + old_file(env).string())) << s.log;
    EXPECT_EQ(s.log.find("added to config.json"), std::string::npos);
  }
}

// Shared by counting_fsync and the test. It keeps growing across cases, so the test sets it to
// zero before each start.
int g_syncs = 0;
// ::open is variadic and does not convert to a pointer to a function with three fixed parameters,
// hence this wrapper.
int plain_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int counting_fsync(int fd) {
  ++g_syncs;
  return ::fsync(fd);
}
// Files are still opened, synced and renamed for real; the sync is merely counted on the way. The
// test hands over the address, so the object must outlive the start.
const WriteCalls kCountingSyncs{plain_open, counting_fsync, ::rename};

// Both cases come to two syncs in total and differ in when they happen. An imported menu gives 2
// during the start and 0 later; the default menu gives 0 during the start and 2 once
// sync_put_off_writes runs.
TEST(PrepareConfig, OnlyAnImportedMenuIsSyncedBeforeTheStartGoesOn) {
  struct Case {
    const char* name;
    bool old;
    int synced_at_once;
  };
  const Case cases[] = {{"the default menu", false, 0}, {"an imported menu", true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    if (c.old) write_text(old_file(env), R"({"harborKitAppConfiguration": {"items": [{"type": "url", "title": "A", "url": "a"}]}})");
    g_syncs = 0;
    set_write_calls(&kCountingSyncs);
    Started s = start();
    int at_once = g_syncs;
    // Has to run while the counting calls are still set, or the postponed syncs would not show up
    // in g_syncs.
    sync_put_off_writes();
    int later = g_syncs - at_once;
    // Ends the counting, so that later tests do not write through these calls.
    set_write_calls(nullptr);
    EXPECT_EQ(s.values.source, c.old ? "harborkit2" : "default");
    EXPECT_FALSE(s.values.error.has_value());
    EXPECT_EQ(env.file(), config_text(app_config_json(s.values.config)));
    EXPECT_EQ(at_once, c.synced_at_once);
    EXPECT_EQ(later, 2 - c.synced_at_once);
  }
}

// Missing sections are appended in a fixed order behind the keys already there. The second case's
// older file has no items, so it offers no menu, yet its meter settings are still used and named
// as the source.
TEST(PrepareConfig, MissingSectionsAreAddedInOrder) {
  struct Case {
    const char* name;
    std::string old;  // empty: no older product
    std::string added;
  };
  const Case cases[] = {
      {"defaults", "", "pinger (from defaults), claudeUsage (from defaults), launcher, canvas, stats"},
      {"older product's meters",
       R"({"harborKitAppConfiguration": {"pinger": {"url": "p.example"}, "claudeUsage": {"enabled": false}}})",
       "pinger (from Harborkit 2), claudeUsage (from Harborkit 2), launcher, canvas, stats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    write_text(env.path, R"({"items": []})");
    if (!c.old.empty()) write_text(old_file(env), c.old);
    Started s = start();
    EXPECT_EQ(s.values.source, "file");
    EXPECT_FALSE(s.values.first_run);
    EXPECT_TRUE(logged(s, "added to config.json: " + c.added)) << s.log;
    Json doc = Json::parse(env.file());
    std::vector<std::string> keys;
    // Keys come out in file order, so this comparison also proves that "items" stayed in front.
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"items", "pinger", "claudeUsage", "launcher", "canvas", "stats"}));
    // True in both cases, although the older file of the second one says false: the switch is not
    // taken over.
    EXPECT_EQ(doc["claudeUsage"]["enabled"], true);
    EXPECT_EQ(doc["pinger"]["url"], c.old.empty() ? kDefaultPingHost : "p.example");
    EXPECT_EQ(s.values.mtime, file_mtime(env.path));
  }
}

// A section counts as present when its key exists, whatever the value. An empty object is not
// filled up, and "stats": null is not replaced even though it keeps the config from loading.
TEST(PrepareConfig, PresentSectionsAndBrokenFilesAreLeftAlone) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
  };
  const Case cases[] = {
      {"empty launcher stays empty",
       R"({"pinger": {}, "claudeUsage": {}, "launcher": {}, "canvas": {}, "stats": null})", false},
      {"not valid JSON", "{\"items\": [", false},
      {"top level is a list", "[]", false},
      {"all present", R"({"pinger": {}, "claudeUsage": {}, "launcher": {}, "canvas": {}, "stats": {}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    write_text(env.path, c.text);
    Started s = start();
    EXPECT_EQ(env.file(), c.text);
    EXPECT_EQ(s.log.find("added to config.json"), std::string::npos);
    EXPECT_EQ(s.values.error.has_value(), !c.loads);
    // A config that does not load leaves the file as it is and the program on the defaults. The
    // "config loaded" line still appears, and its 3 items are those of the default menu.
    if (!c.loads) {
      EXPECT_EQ(s.values.config, default_config());
      EXPECT_TRUE(logged(s, "config error in " + env.path.string() + ": " + *s.values.error)) << s.log;
      EXPECT_TRUE(logged(s, "config loaded from " + env.path.string() + " (3 items)")) << s.log;
    } else {
      EXPECT_EQ(s.values.config.launcher, LauncherConfig{});
    }
  }
}

// Forcing sets first_run and logs a line, nothing more. The file has every section, so nothing is
// added, and the older menu lying ready is not imported because config.json exists.
TEST(PrepareConfig, AForcedFirstRunOnlyMarksTheStart) {
  for (bool forced : {true, false}) {
    SCOPED_TRACE(forced);
    ConfigEnv env;
    const std::string text = R"({"items": [], "pinger": {}, "claudeUsage": {}, "launcher": {}, "canvas": {}, "stats": {}})";
    write_text(env.path, text);
    write_text(old_file(env), R"({"harborKitAppConfiguration": {"items": [{"type": "url", "title": "A", "url": "a"}]}})");
    Started s = start(PrepareDeps{forced});
    EXPECT_EQ(s.values.first_run, forced);
    EXPECT_EQ(s.values.source, "file");
    EXPECT_EQ(env.file(), text);
    EXPECT_EQ(logged(s, "first run forced by HARBORKIT_FIRST_RUN=1"), forced) << s.log;
  }
}

TEST(PrepareConfig, FailedFirstWriteGoesOnWithTheDefaults) {
  ConfigEnv env;
  // A link into a folder that does not exist: the file is missing and cannot be written.
  fs::create_directories(env.path.parent_path());
  // The link itself exists but its target does not, so the start sees a missing file and takes the
  // first-run path.
  fs::create_symlink(env.home.root() / "gone" / "config.json", env.path);
  Started s = start();
  EXPECT_TRUE(s.values.first_run);
  EXPECT_EQ(s.values.source, "default");
  EXPECT_EQ(s.values.error, "config.json was not found at " + env.path.string() +
                                ". Put it back, or quit and start Harborkit Voza again to write a new one.");
  EXPECT_EQ(s.values.config, default_config());
  // There is no file to take a time from, so the value stays empty rather than holding some
  // made-up time.
  EXPECT_FALSE(s.values.mtime.has_value());
  // Nothing is made where the link points.
  EXPECT_NE(s.log.find("could not write " + env.path.string() + ": config.json at " + env.path.string() +
                       " is a link to " + (env.home.root() / "gone" / "config.json").string() + ", which does not exist"),
            std::string::npos)
      << s.log;
  EXPECT_FALSE(fs::exists(env.home.root() / "gone"));
  EXPECT_TRUE(logged(s, "config loaded from " + env.path.string() + " (3 items)")) << s.log;
}

}  // namespace
}  // namespace hk
