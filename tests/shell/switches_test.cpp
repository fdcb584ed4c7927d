/*
 * Checks how environment variables become start-up settings. Each test sets or unsets variables
 * through a TempHome, which has to exist first, then calls the reader and compares the result. The
 * readers are called again after each change, so a value must be read at the call and not
 * remembered from an earlier one. What counts as set differs by switch: an exact text, one of a
 * few values, or whatever text is there.
 */
#include "shell/switches.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace hk {
namespace {

using hk::testing::TempHome;

TEST(Switches, OnlyTheExactTextOneForcesAFirstRun) {
  TempHome home;
  // The match is exact and not a reading as true or false: 01 and true count as no, and so does a
  // byte that is not valid UTF-8.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"1", true}, {"true", false}, {"01", false}, {"", false}, {"\xff", false}};
  for (const auto& [env, forced] : cases) {
    SCOPED_TRACE(env.value_or("(unset)"));
    home.set_env("HARBORKIT_FIRST_RUN", env);
    EXPECT_EQ(prepare_deps_of_environment().forced_first_run, forced);
  }
}

TEST(Switches, FakeUpdateModeTakesOnlyItsThreeValues) {
  TempHome home;
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> mode;
  };
  // A value outside the list, such as yes, gives no mode at all, the same as an unset variable.
  const Case cases[] = {{std::nullopt, std::nullopt}, {"1", "1"},           {"broken", "broken"},
                        {"mandatory", "mandatory"},   {"yes", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    home.set_env("HARBORKIT_FAKE_UPDATE", c.env);
    EXPECT_EQ(fake_update_mode(), c.mode);
  }
}

TEST(Switches, TheOverviewFakeModeIsTheVariablesText) {
  TempHome home;
  // The text passes through unchecked, so true arrives as true instead of being dropped; an unset
  // variable gives empty text.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ""}, {"1", "1"}, {"broken", "broken"}, {"true", "true"}};
  for (const auto& [env, fake] : cases) {
    SCOPED_TRACE(env.value_or("(unset)"));
    home.set_env("HARBORKIT_FAKE_OVERVIEW", env);
    EXPECT_EQ(overview_deps_of_environment().fake, fake);
  }
}

TEST(Switches, TestBuildsMayPointTheMetersAtLoopbackServers) {
  TempHome home;
  for (const char* name : {"HARBORKIT_CLAUDE_ORIGIN", "HARBORKIT_STATS_ENDPOINT", "HARBORKIT_PUBLIC_STATS_ENDPOINT",
                           "HARBORKIT_PUBLIC_STATS_KEY"}) {
    home.set_env(name, std::nullopt);
  }
  meters::MeterAddresses built_in = meters::built_in_addresses();
  meters::MeterAddresses unset = meter_addresses_of_environment();
  EXPECT_EQ(unset.claude_origin, built_in.claude_origin);
  EXPECT_EQ(unset.claude_origin, "https://claude.ai");
  EXPECT_EQ(unset.stats_endpoint, built_in.stats_endpoint);
  EXPECT_EQ(unset.public_stats.endpoint, built_in.public_stats.endpoint);
  EXPECT_EQ(unset.public_stats.key, built_in.public_stats.key);

  // An empty origin keeps the built-in one; the other overrides count even when empty.
  home.set_env("HARBORKIT_CLAUDE_ORIGIN", "");
  EXPECT_EQ(meter_addresses_of_environment().claude_origin, "https://claude.ai");

  // The four overrides are set together to different values, so one landing in another's field
  // would show.
  home.set_env("HARBORKIT_CLAUDE_ORIGIN", "http://127.0.0.1:4001");
  home.set_env("HARBORKIT_STATS_ENDPOINT", "http://127.0.0.1:4002/stats");
  home.set_env("HARBORKIT_PUBLIC_STATS_ENDPOINT", "http://127.0.0.1:4003/numbers");
  home.set_env("HARBORKIT_PUBLIC_STATS_KEY", "sb_publishable_test");
  meters::MeterAddresses forced = meter_addresses_of_environment();
  EXPECT_EQ(forced.claude_origin, "http://127.0.0.1:4001");
  EXPECT_EQ(forced.stats_endpoint, "http://127.0.0.1:4002/stats");
  EXPECT_EQ(forced.public_stats.endpoint, "http://127.0.0.1:4003/numbers");
  EXPECT_EQ(forced.public_stats.key, "sb_publishable_test");
}

TEST(Switches, TestBuildsMaySendTrackerRequestsToALoopbackTracker) {
  TempHome home;
  // Unset gives an empty connect_to; a set value is taken as written, host and port in one text.
  home.set_env("HARBORKIT_TRACKERS_TEST_SERVER", std::nullopt);
  EXPECT_EQ(tracker_deps_of_environment().http.connect_to, "");
  home.set_env("HARBORKIT_TRACKERS_TEST_SERVER", "127.0.0.1:4004");
  EXPECT_EQ(tracker_deps_of_environment().http.connect_to, "127.0.0.1:4004");
}

}  // namespace
}  // namespace hk
