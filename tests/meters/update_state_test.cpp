#include "meters/update_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "meters/services.h"
#include "platform/testing/fake_host.h"
#include "support/deadline.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk::meters {
namespace {

TEST(UpdateState, FakeModeTakesOnlyItsThreeValues) {
  hk::testing::TempHome home;
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> mode;
  };
  const Case cases[] = {{std::nullopt, std::nullopt}, {"1", "1"},           {"broken", "broken"},
                        {"mandatory", "mandatory"},   {"yes", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    home.set_env("HARBORKIT_FAKE_UPDATE", c.env);
    EXPECT_EQ(fake_update_mode(), c.mode);
  }
}

TEST(UpdateState, WithoutAKeyUpdatesAreNotSetUpUnlessFaked) {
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
  set_host(nullptr);
}

// A message or a stop that never reaches the receiver would leave these tests waiting for
// ever; their Deadline fails them instead.
TEST(Channel, AMessageEndsTheWaitAndAStopClosesIt) {
  hk::testing::Deadline deadline("the channel's wait");
  auto channel = std::make_shared<Channel<int>>();
  auto took = std::make_shared<std::vector<int>>();
  auto took_count = std::make_shared<std::atomic<int>>(0);
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto loop = ServiceLoop::start("channel-test", [channel, took, took_count, closed](ServiceLoop& self) {
    channel->attach(&self);
    for (;;) {
      auto got = channel->receive(self, std::nullopt);
      if (got.got == Channel<int>::Got::Closed) break;
      took->push_back(*got.message);
      ++*took_count;
    }
    channel->attach(nullptr);
    *closed = true;
  });
  ASSERT_TRUE(loop);
  // Each message is sent while the receiver sleeps in its wait without a limit, so only the
  // wake can end that wait.
  for (int message : {3, 4}) {
    ASSERT_TRUE(hk::testing::eventually([] { return hk::testing::thread_asleep("channel-test"); }));
    channel->send(message);
    ASSERT_TRUE(hk::testing::eventually([&] { return took_count->load() == message - 2; }))
        << "the message did not wake the wait";
  }
  (*loop)->stop();  // joins: the wait without a limit ended on the stop
  EXPECT_TRUE(*closed);
  EXPECT_EQ(*took, (std::vector<int>{3, 4}));
}

TEST(Channel, AWaitWithALimitTimesOut) {
  hk::testing::Deadline deadline("the channel's limited wait");
  Channel<int> channel;
  std::promise<Channel<int>::Got> result;
  auto future = result.get_future();
  auto loop = ServiceLoop::start("channel-wait", [&channel, &result](ServiceLoop& self) {
    result.set_value(channel.receive(self, std::chrono::milliseconds(20)).got);
  });
  ASSERT_TRUE(loop);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), Channel<int>::Got::TimedOut);
  (*loop)->stop();
}

}  // namespace
}  // namespace hk::meters
