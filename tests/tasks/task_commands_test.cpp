/*
 * Puts one store through a series of settings changes and checks after each the returned view, the
 * version, the log, the saved file and how often ready tasks were started. The cases share the
 * store and the counter, so each row builds on the rows before it and their order matters.
 */
#include "tasks/task_commands.h"

#include <gtest/gtest.h>

#include "tasks/store_fixture.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using hk::testing::LoadedStore;

TEST(TaskSettings, SwitchesAutoStartAndKnownModesAndAlwaysSaves) {
  LoadedStore loaded(R"({"settings": {"auto": false}})");
  int starts = 0;
  set_ready_tasks_starter([&] { ++starts; });
  struct Case {
    std::optional<bool> auto_start;
    std::optional<std::string> mode;
    bool auto_after;
    std::string mode_after;
    int starts;
    std::string log;
  };
  // The starts are a running total that grows only when auto-advance goes from off to on: 1, still
  // 1, 1, then 2. "AUTO" is no known mode, so acceptEdits stays.
  const Case cases[] = {
      {std::nullopt, "plan", false, "auto", 0, "tasks: auto-advance off, Claude runs in auto"},
      {std::nullopt, "acceptEdits", false, "acceptEdits", 0, "tasks: auto-advance off, Claude runs in acceptEdits"},
      {true, std::nullopt, true, "acceptEdits", 1, "tasks: auto-advance on, Claude runs in acceptEdits"},
      {true, "AUTO", true, "acceptEdits", 1, "tasks: auto-advance on, Claude runs in acceptEdits"},
      {false, "auto", false, "auto", 1, "tasks: auto-advance off, Claude runs in auto"},
      {true, std::nullopt, true, "auto", 2, "tasks: auto-advance on, Claude runs in auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const std::uint64_t version = loaded.version();
    hk::testing::capture_log();
    auto view = set_task_settings_blocking(c.auto_start, c.mode);
    std::string log = hk::testing::captured_log();
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ((*view)["settings"], (Json{{"auto", c.auto_after}, {"claudeMode", c.mode_after}}));
    EXPECT_EQ((*view)["version"], version + 1);
    EXPECT_EQ(starts, c.starts);
    EXPECT_NE(log.find(c.log + "\n"), std::string::npos) << log;
    auto file = parse_tasks_file(hk::testing::read_text(loaded.file()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->settings, (Settings{c.auto_after, c.mode_after}));
  }
  // The starter refers to the local counter, so it must not outlive this test.
  set_ready_tasks_starter(nullptr);
}

}  // namespace
}  // namespace hk
