/*
 * Runs the whole application set-up against a fake host and a temporary home, then checks the log,
 * the host's recorded calls and the state left behind. A test first adjusts the environment,
 * plants files or makes a host call fail, then calls run_setup, which keeps the outcome in the
 * fixture and returns the captured log. Set-up works on process-wide state, so the fixture resets
 * that state before a test and undoes the installed parts after it. Two small helpers, for
 * counting path entries and reading the system's name, are tested on their own at the end.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>

#include "sessions/sessions_watcher.h"

#include "config/config.h"
#include "core/log.h"
#include "core/os_release.h"
#include "core/process.h"
#include "kit/overview_agents.h"
#include "meters/addresses.h"
#include "meters/claude_site.h"
#include "meters/update_state.h"
#include "platform/testing/fake_host.h"
#include "shell/shortcuts.h"
#include "shell/windows.h"
#include "support/temp_home.h"
#include "tasks/task_store.h"
#include "support/log_capture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

class Setup : public ::testing::Test {
 protected:
  // The host goes in before anything else, and state that an earlier test in the same process may
  // have left is reset, so results don't depend on test order.
  void SetUp() override {
    set_host(&fake);
    reset_window_state();
    reset_shortcut_registry();
    {
      // The lock is held only for this block, because set-up fills the same update state later.
      auto state = meters::lock_update_state();
      *state = meters::LockedUpdateState{};
    }
    // The lambda reads the fixture's home when it is called; it may capture this because env is a
    // member and ends with the fixture.
    env.home = [this] { return std::optional<fs::path>(home.home()); };
    env.os_release = hk::testing::write_text(home.root() / "os-release",
                                             "NAME=\"Test\"\nPRETTY_NAME=\"Test Linux 7 (calm)\"\nID=test\n");
    // Replaced with a no-op, so this hook does no work during a test.
    env.warm_login_shell = [] {};
  }
  // Restores the built-in addresses and empty overview settings, which would otherwise carry over
  // into the next test. The host pointer is cleared last, after the watchers have stopped.
  void TearDown() override {
    meters::install_meter_addresses(meters::built_in_addresses());
    kit::install_overview_deps({});
    stop_config_watcher();
    stop_sessions_watcher();  // it emits through the fake host, which ends with the test
    set_host(nullptr);
  }

  // The outcome goes into the result member instead of being returned, so that a test can check
  // both it and the log. Capture starts just before set-up, which keeps earlier log lines out.
  std::string run_setup() {
    hk::testing::capture_log();
    result = setup_app(env);
    return hk::testing::captured_log();
  }

  // Fails unless every line holds its text, in this order.
  static void expect_in_order(const std::string& log, const std::vector<std::string>& texts) {
    // The search resumes after the end of the previous match, so a text listed twice must occur
    // twice. A failed ASSERT returns from this helper only; the calling test carries on.
    std::size_t at = 0;
    for (const auto& text : texts) {
      std::size_t found = log.find(text, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << log;
      at = found + text.size();
    }
  }

  hk::testing::TempHome home;
  hk::testing::FakeHost fake;
  SetupEnv env;
  // A default std::expected<void, ...> counts as success, so this means nothing until run_setup
  // has assigned it.
  std::expected<void, std::string> result;
};

TEST_F(Setup, StepsRunInOrderAndEndWithTheStartLine) {
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  fs::path config = home.root() / "config" / "com.plumwick.qz.harborkit-next";
  // Only fragments are given, and other lines may stand between them. The path parts are built
  // from this test's own home, since that differs between runs.
  expect_in_order(log, {
                           "[harborkit] Linux Test Linux 7 (calm)\n",
                           "first run: config.json is new",
                           "config loaded from " + (config / "config.json").string(),
                           "shortcuts: show or hide the canvas with Alt+Shift+D",
                           "shortcuts: open the launcher with Alt+Space",
                           "tasks: 0 tasks in " + (config / "tasks.json").string(),
                           "trackers: 0 accounts, 0 folders mapped, 0 links",
                           "updates: Updates aren't set up in this build yet",
                           "stats: off, nothing is sent (this build has no stats endpoint)",
                           "[harborkit] started 0.9.5 on linux, log file " + log_file_path().string() + "\n",
                           "[harborkit] windows at launch: main, popover, launcher\n",
                       });
  auto calls = fake.calls();
  ASSERT_FALSE(calls.empty());
  // The policy must be set before the first window is created, so it has to be the very first host
  // call.
  EXPECT_EQ(calls.front(), "policy accessory");
  for (const char* label : {"main", "popover", "launcher"}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(fake.window(label));
    EXPECT_FALSE(fake.window(label)->visible);
  }
  EXPECT_EQ(fake.registered_shortcuts(), (std::set<std::string>{"Alt+Shift+D", "Alt+Space"}));
  EXPECT_FALSE(fake.tray_menu().empty());
  // The temporary lock lasts until the end of this statement.
  EXPECT_EQ(lock_tasks()->home, home.home());
  EXPECT_FALSE(fake.handlers().on_exit_requested(std::nullopt));
}

TEST_F(Setup, TheUpdaterWithoutAKeyLeavesItsNoteAndNoChecks) {
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  auto state = meters::lock_update_state();
  EXPECT_EQ(state->note, "Updates aren't set up in this build yet");
  EXPECT_EQ(state->current, "0.9.5");
  EXPECT_FALSE(state->fake);
  // Without this flag the loop would pass even if the event had not been emitted at all.
  bool told = false;
  for (const auto& e : fake.emitted()) {
    if (e.event != "updates://changed") continue;
    told = true;
    EXPECT_EQ(e.label, "main");
    EXPECT_EQ(e.payload["note"], "Updates aren't set up in this build yet");
  }
  EXPECT_TRUE(told);
}

// Replaces the home lookup after SetUp and before set-up runs. The missing folder costs only the
// sessions: tasks still load, with an empty home path.
TEST_F(Setup, WithoutAHomeFolderSessionsAreOffAndTheRestRuns) {
  env.home = [] { return std::optional<fs::path>(); };
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  // The first two fragments leave out the reason between the parentheses, so its wording is not
  // fixed by this test.
  expect_in_order(log, {"sessions: no home folder (", "), Claude Code and Codex sessions are off",
                        "tasks: 0 tasks in", "started 0.9.5 on linux", "windows at launch:"});
  EXPECT_EQ(lock_tasks()->home, fs::path());
}

// A failing shortcut service is not fatal: set-up still succeeds, logs the host's reason, and
// registers nothing.
TEST_F(Setup, ADesktopWithoutGlobalShortcutsLogsItAndGoesOn) {
  fake.fail("start_shortcuts", "this desktop has no global shortcut service");
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  expect_in_order(log, {"global shortcut unavailable: this desktop has no global shortcut service",
                        "started 0.9.5 on linux", "windows at launch:"});
  EXPECT_EQ(log.find("shortcuts:"), std::string::npos) << log;
  EXPECT_TRUE(fake.registered_shortcuts().empty());
}

// Unlike missing shortcuts, a window failure ends set-up, and the host's error text comes back
// unchanged. The start line must be absent, since a log holding it would claim a launch that did
// not happen.
TEST_F(Setup, AWindowThatCannotBeCreatedStopsBeforeTheStartLine) {
  fake.fail("create_window", "the display went away");
  std::string log = run_setup();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the display went away");
  EXPECT_EQ(log.find("started "), std::string::npos) << log;
  EXPECT_EQ(log.find("windows at launch"), std::string::npos) << log;
}

TEST_F(Setup, ATrayMenuTheHostRefusesStopsSetUp) {
  fake.fail("set_tray_menu", "no tray");
  std::string log = run_setup();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no tray");
  EXPECT_EQ(log.find("started "), std::string::npos) << log;
}

TEST_F(Setup, TemporaryCopiesOfAKilledSaveAreRemovedFirst) {
  fs::path config = home.root() / "config" / "com.plumwick.qz.harborkit-next";
  // A pid no process has any more: a child that was started and reaped.
  ProcessOptions gone;
  // The shell prints its own pid. By the time run_process has returned the output, that shell has
  // ended, and stoi stops at the trailing newline.
  gone.argv = {"sh", "-c", "echo $$"};
  auto ran = run_process(gone);
  ASSERT_TRUE(ran && !ran->out.empty());
  pid_t dead = static_cast<pid_t>(std::stoi(ran->out));
  // The pid is part of the temporary name: for pid 4242 this is .config.json.tmp-4242-0-5eed. The
  // tasks file follows the same pattern, and both are counted in one log line.
  const std::string left = ".config.json.tmp-" + std::to_string(dead) + "-0-5eed";
  const std::string tasks_left = ".tasks.json.tmp-" + std::to_string(dead) + "-3-a1";
  hk::testing::write_text(config / left, "{\"items\": [");
  hk::testing::write_text(config / tasks_left, "{");
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(fs::exists(config / left));
  EXPECT_FALSE(fs::exists(config / tasks_left));
  EXPECT_NE(log.find("removed 2 temporary files of an interrupted save from " + config.string()), std::string::npos)
      << log;
}

TEST_F(Setup, StatsOffIsLoggedAndWithoutAnOsReleaseThereIsNoSystemLine) {
  hk::testing::write_text(home.root() / "config" / "com.plumwick.qz.harborkit-next" / "config.json",
                          "{\"items\": [], \"stats\": {\"enabled\": false}}");
  // A path that doesn't exist must drop the system line without failing set-up.
  env.os_release = home.root() / "missing";
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(log.find("stats: off, nothing is sent"), std::string::npos) << log;
  EXPECT_EQ(log.find("[harborkit] Linux "), std::string::npos) << log;
}

// Sets values in the environment and reads them back through the process-wide getters, which
// proves that set-up passed them on. TearDown puts the defaults back.
TEST_F(Setup, TheMetersAddressesAndTheOverviewModeAreInstalledFirst) {
  env.meters.claude_origin = "http://127.0.0.1:4001";
  env.meters.public_stats = {"http://127.0.0.1:4003/numbers", "sb_publishable_test"};
  env.overview.fake = "broken";
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(meters::claude_origin(), "http://127.0.0.1:4001");
  EXPECT_EQ(meters::meter_addresses().public_stats.key, "sb_publishable_test");
  EXPECT_EQ(kit::overview_deps().fake, "broken");
}

TEST_F(Setup, AForcedFirstRunReachesTheConfiguration) {
  // The file already exists, so the first run can come only from the flag set below.
  hk::testing::write_text(home.root() / "config" / "com.plumwick.qz.harborkit-next" / "config.json", "{\"items\": []}");
  env.config.forced_first_run = true;
  std::string log = run_setup();
  ASSERT_TRUE(result) << result.error();
  expect_in_order(log, {"first run forced by HARBORKIT_FIRST_RUN=1", "config loaded from "});
}

TEST(SetupHelpers, PathEntryCounts) {
  // The count is the number of colons plus one, with empty entries included: "/a:/b:" gives 3 and
  // an empty string gives 1.
  const std::pair<const char*, std::size_t> cases[] = {{"/a:/b", 2}, {"/a:/b:", 3}, {"", 1}, {"/bin", 1}};
  for (const auto& [path, count] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path_entry_count(path), count);
  }
}

TEST(SetupHelpers, PrettyNameOfOsRelease) {
  hk::testing::TempHome home;
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  // Double quotes, single quotes and no quotes all give the bare value. A NAME line alone does not
  // stand in for PRETTY_NAME.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=x\nPRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"PRETTY_NAME=Arch\n", "Arch"},
      {"NAME=x\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto path = hk::testing::write_text(home.root() / "os-release", c.text);
    EXPECT_EQ(os_pretty_name(path), c.name);
  }
}

}  // namespace
}  // namespace hk
