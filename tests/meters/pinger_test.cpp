#include "meters/pinger.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "meters/meter_icons.h"
#include "meters_fixture.h"
#include "support/deadline.h"

namespace hk {
namespace {

using namespace std::chrono_literals;

const std::string kFakePing = std::string(HK_TEST_FAKES_DIR) + "/fake-ping";

TEST(PingHost, TakesTheHostOutOfAnAddress) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://example.com:8443/path?q=1#f", "example.com"},
      {"  example.com/x  ", "example.com"},
      {"example.com:80", "example.com"},
      {"fe80::1", "fe80::1"},
      {"http://[::1]/", "[::1]"},
      {"a://b://c.org/", "c.org"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [url, host] : rows) {
    SCOPED_TRACE(url);
    EXPECT_EQ(ping_host(url), host);
  }
}

TEST(PingOutput, ReadsTheTime) {
  EXPECT_EQ(ping_output_ms("64 bytes: time=12.5 ms"), 13);
  EXPECT_EQ(ping_output_ms("64 bytes: time=12.4 ms"), 12);
  EXPECT_EQ(ping_output_ms("time=0.041 ms"), 0);
  EXPECT_EQ(ping_output_ms("time<1 ms"), 1);
  EXPECT_EQ(ping_output_ms("time=1234 ms"), 1234);
  EXPECT_EQ(ping_output_ms("time= ms"), std::nullopt);
  EXPECT_EQ(ping_output_ms("time=1.2.3 ms"), std::nullopt);
  EXPECT_EQ(ping_output_ms("no marker"), std::nullopt);
}

TEST(PingOutput, TellsAnUnknownHostFromANetworkThatIsDown) {
  struct Row {
    int code;
    const char* err;
    bool unknown;
  };
  const Row rows[] = {
      {2, "ping: nosuch.invalid: Name or service not known\n", true},
      {2, "ping: nosuch.example: No address associated with hostname\n", true},
      {2, "ping: unknown host nosuch.invalid\n", true},
      {2, "ping: example.com: Temporary failure in name resolution\n", false},
      {2, "ping: socket: Operation not permitted\n", false},
      {1, "ping: nosuch.invalid: Name or service not known\n", false},  // only status 2 says so
      {1, "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    EXPECT_EQ(ping_says_unknown_host(row.code, row.err), row.unknown);
  }
}

TEST(PingerTitle, PadsWithFigureSpacesToFourDigits) {
  const std::string fs = "\u2007";
  EXPECT_EQ(pinger_title({true, 1}), "1 ms" + fs + fs + fs);
  EXPECT_EQ(pinger_title({true, 13}), "13 ms" + fs + fs);
  EXPECT_EQ(pinger_title({true, 250}), "250 ms" + fs);
  EXPECT_EQ(pinger_title({true, 1234}), "1234 ms");
  EXPECT_EQ(pinger_title({true, 12345}), "12345 ms");
  EXPECT_EQ(pinger_title({false, 0}), "Offline");
  EXPECT_EQ(pinger_title({false, 0, true}), "Unknown host");
  EXPECT_EQ(pinger_pause(100), 250ms);
  EXPECT_EQ(pinger_pause(250), 250ms);
  EXPECT_EQ(pinger_pause(251), 251ms);
}

class Pinger : public MetersTest {};

TEST_F(Pinger, ThePingProgramsAnswers) {
  struct Row {
    const char* mode;
    const char* time;
    PingResult result;
  };
  const Row rows[] = {
      {"time", "12.5", {true, 13}},   {"time", "0.041", {true, 1}}, {"lt", "", {true, 1}},
      {"fail", "", {false, 0}},       {"denied", "", {false, 0}},
      // A name that does not resolve is told apart from a host that does not answer; a
      // resolver out of reach is the network being down.
      {"unknown", "", {false, 0, true}}, {"noresolver", "", {false, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    home.set_env("FAKE_PING_MODE", row.mode);
    home.set_env("FAKE_PING_TIME", row.time);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ping_once(kFakePing, "example.com"), row.result);
    (void)::testing::internal::GetCapturedStderr();
  }
  // Without a time the run's own duration counts.
  home.set_env("FAKE_PING_MODE", "notime");
  auto measured = ping_once(kFakePing, "example.com");
  EXPECT_TRUE(measured.online);
  EXPECT_GE(measured.latency_ms, 1);
  // The arguments, with the host after "--".
  auto log = home.root() / "ping.log";
  home.set_env("FAKE_PING_LOG", log.string());
  home.set_env("FAKE_PING_MODE", "time");
  (void)ping_once(kFakePing, "-oops");
  EXPECT_EQ(hk::testing::read_text(log), "start -c 1 -W 2 -- -oops\nend\n");
}

TEST_F(Pinger, AHangingPingIsStoppedAndCountsAsOffline) {
  home.set_env("FAKE_PING_MODE", "hang");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ping_once(kFakePing, "example.com"), (PingResult{false, 0}));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 10s);
}

TEST_F(Pinger, AMissingProgramIsLoggedOnce) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ping_once("/nonexistent/ping", "example.com").online);
  EXPECT_FALSE(ping_once("/nonexistent/ping", "example.com").online);
  std::string log = ::testing::internal::GetCapturedStderr();
  // The line is once per process: another test may have written it already.
  std::size_t first = log.find("pinger: could not run ping: ");
  if (first != std::string::npos) {
    EXPECT_EQ(log.rfind("pinger: could not run ping: "), first);
  }
}

std::vector<std::string> menu_texts(const StatusItemSpec& item) {
  std::vector<std::string> out;
  for (const auto& e : item.menu) out.push_back(e.kind == MenuEntry::Kind::Separator ? "---" : e.text);
  return out;
}

TEST_F(Pinger, TheItemFollowsTheResults) {
  ::testing::internal::CaptureStderr();
  create_pinger_item("example.com");
  auto item = fake.status_item("pinger");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "Pinging\u2026");
  EXPECT_EQ(item->tooltip, "Pinger");
  EXPECT_EQ(menu_texts(*item), (std::vector<std::string>{"Latency: Pinging\u2026", "Target: example.com", "---",
                                                         "Refresh now", "---", "Hide pinger"}));
  update_pinger_item({true, 12});
  item = fake.status_item("pinger");
  EXPECT_EQ(item->title, "12 ms\u2007\u2007");
  EXPECT_EQ(item->tooltip, "Pinger: 12 ms");
  EXPECT_EQ(item->icon_png, online_icon_png());
  EXPECT_EQ(menu_texts(*item)[0], "Latency: 12 ms");
  update_pinger_item({true, 1234});
  EXPECT_EQ(fake.status_item("pinger")->icon_png, slow_icon_png());
  update_pinger_item({false, 0});
  EXPECT_EQ(fake.status_item("pinger")->icon_png, offline_icon_png());
  EXPECT_EQ(fake.status_item("pinger")->title, "Offline");
  update_pinger_item({false, 0, true});
  item = fake.status_item("pinger");
  EXPECT_EQ(item->icon_png, offline_icon_png());
  EXPECT_EQ(item->title, "Unknown host");
  EXPECT_EQ(item->tooltip, "Pinger: Unknown host");
  EXPECT_EQ(menu_texts(*item)[0], "Latency: Unknown host");
  update_pinger_item({true, 20});
  create_pinger_item("other.org");
  EXPECT_EQ(menu_texts(*fake.status_item("pinger"))[1], "Target: other.org");
  hide_pinger_item();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fake.status_item("pinger"));
  const char* lines[] = {"pinger: pinging example.com\n", "pinger: offline (Offline)\n",
                         "pinger: offline (Unknown host)\n", "pinger: online (20 ms)\n",
                         "pinger: now pinging other.org\n", "pinger: hidden\n"};
  std::size_t at = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << log;
    at = found;
  }
  // No line for the first online result nor for online to slow.
  EXPECT_EQ(log.find("pinger: online (12 ms)"), std::string::npos);
  EXPECT_EQ(log.find("pinger: slow"), std::string::npos);
}

// A latency of 250 ms is still online; from 251 ms the item shows the slow icon.
TEST_F(Pinger, TheSlowIconStartsAbove250Ms) {
  const std::pair<long long, const char*> rows[] = {{1, "online"}, {250, "online"}, {251, "slow"}, {1234, "slow"}};
  ::testing::internal::CaptureStderr();
  for (const auto& [latency, shown] : rows) {
    SCOPED_TRACE(latency);
    hide_pinger_item();
    create_pinger_item("example.com");
    update_pinger_item({true, latency});
    auto item = fake.status_item("pinger");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->icon_png, std::string(shown) == "slow" ? slow_icon_png() : online_icon_png());
    EXPECT_EQ(item->tooltip, fmt::format("Pinger: {} ms", latency));
  }
  (void)::testing::internal::GetCapturedStderr();
}

// The loop with the real fake program: hide, wake and the pause.
TEST_F(Pinger, TheLoopPingsHidesAndWakes) {
  hk::testing::Deadline deadline("the pinger's channel and stop");
  fake.set_run_posted_inline(false);
  auto log = home.root() / "ping.log";
  home.set_env("FAKE_PING_LOG", log.string());
  home.set_env("FAKE_PING_MODE", "time");
  auto channel = std::make_shared<PingerInbox>();
  PingerConfig config;
  config.url = "https://example.com/";
  config.ping_interval = 60000;  // only wakes start cycles
  std::mutex config_mutex;
  PingerDeps deps = default_pinger_deps(kFakePing);
  deps.config = [&] {
    std::lock_guard lock(config_mutex);
    return config;
  };
  auto runs = [&] {
    std::string text = hk::testing::read_text(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  auto wait_until = [&](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      fake.run_posted();
      std::this_thread::sleep_for(5ms);
    }
    fake.run_posted();
    return done();
  };
  ::testing::internal::CaptureStderr();
  auto loop = ServiceLoop::start("pinger-test", [channel, deps](ServiceLoop& self) { run_pinger(self, *channel, deps); });
  ASSERT_TRUE(loop);
  EXPECT_TRUE(wait_until([&] { return fake.status_item("pinger") && fake.status_item("pinger")->title == "13 ms\u2007\u2007"; }));
  EXPECT_EQ(runs(), 2);  // start and end of one run
  // Two quick wakes make one more cycle, not two.
  channel->send(true);
  channel->send(true);
  EXPECT_TRUE(wait_until([&] { return runs() >= 4; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runs(), 4);
  {
    std::lock_guard lock(config_mutex);
    config.enabled = false;
  }
  channel->send(true);
  EXPECT_TRUE(wait_until([&] { return !fake.status_item("pinger"); }));
  {
    std::lock_guard lock(config_mutex);
    config.enabled = true;
    config.url = "";
  }
  channel->send(true);
  EXPECT_TRUE(wait_until([&] { return fake.status_item("pinger") && fake.status_item("pinger")->title == "Offline"; }));
  EXPECT_EQ(runs(), 4) << "an empty host runs no program";
  (*loop)->stop();
  fake.run_posted();
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("pinger: pinging example.com"), std::string::npos) << text;
  EXPECT_NE(text.find("pinger: hidden"), std::string::npos) << text;
}

}  // namespace
}  // namespace hk
