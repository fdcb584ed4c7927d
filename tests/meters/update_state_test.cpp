/*
 * Checks the updater's setup note, the JSON form of an UpdateState and the event that announces
 * it. The note is tested as a plain function of its arguments, the JSON by its keys, nested
 * objects and compact text, and the event through a fake host that records what is emitted.
 */
#include "meters/update_state.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_host.h"

namespace hk::meters {
namespace {

TEST(UpdateState, WithoutAKeyUpdatesAreNotSetUpUnlessFaked) {
  // The note needs both an empty key and no faking; either a key or the flag suppresses it.
  EXPECT_EQ(updater_setup_note("", false), "Updates aren't set up in this build yet");
  EXPECT_EQ(updater_setup_note("RWQkey", false), std::nullopt);
  EXPECT_EQ(updater_setup_note("", true), std::nullopt);
}

TEST(UpdateState, JsonHasEveryKeyInOrder) {
  UpdateState s;
  s.current = "0.9.5";
  s.available = UpdateInfo{"1.0.0", "notes", std::nullopt};
  s.progress = UpdateProgress{10, std::nullopt};
  s.required = "1.0.0";
  Json json = update_state_json(s);
  // Keys are gathered in iteration order, so an object that sorted them would fail: "available"
  // would come before "current".
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"current", "available", "checking", "checked", "progress", "error",
                                            "note", "required", "fake"}));
  EXPECT_EQ(json["available"], (Json{{"version", "1.0.0"}, {"notes", "notes"}, {"date", nullptr}}));
  EXPECT_EQ(json["progress"], (Json{{"done", 10}, {"total", nullptr}}));
  EXPECT_EQ(to_compact(update_state_json(UpdateState{})),
            R"({"current":"","available":null,"checking":false,"checked":0,"progress":null,"error":null,)"
            R"("note":null,"required":null,"fake":false})");
}

TEST(UpdateState, TheEventGoesToMainOnly) {
  hk::testing::FakeHost fake;
  set_host(&fake);
  emit_update_state(UpdateState{});
  ASSERT_EQ(fake.emitted().size(), 1u);
  EXPECT_EQ(fake.emitted()[0].label, "main");
  EXPECT_EQ(fake.emitted()[0].event, "updates://changed");
  // The fake is a local, so the host pointer must not outlive it.
  set_host(nullptr);
}

}  // namespace
}  // namespace hk::meters
