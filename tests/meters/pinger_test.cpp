/*
 * Checks the pinger from its text parsing up to its running loop. The first tests feed fixed
 * strings to the functions that pick the host out of an address, read ping's output and format the
 * title. The Pinger tests run a fake ping program, steered by environment variables, which logs
 * when it starts and ends, so that the number of children can be checked. In the loop tests a
 * service thread reads the configuration, is woken through a channel and posts its changes to the
 * status item, so the test thread has to run the posted work before it can see them.
 */
#include "meters/pinger.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "meters/meter_icons.h"
#include "meters_fixture.h"
#include "support/deadline.h"
#include "support/log_capture.h"

namespace hk::meters {
namespace {

using namespace std::chrono_literals;

// The folder of the fake programs comes from the build as a macro.
const std::string kFakePing = std::string(HK_TEST_FAKES_DIR) + "/fake-ping";

TEST(PingHost, TakesTheHostOutOfAnAddress) {
  // Blanks, scheme, port, path, query and fragment are cut away. Several colons without brackets
  // mean an IPv6 address, so "fe80::1" is not cut at a port, and with two "://" the text after the
  // last one counts.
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
  // Rounded to the nearest millisecond, with halves going up: 12.5 gives 13 and 12.4 gives 12.
  EXPECT_EQ(ping_output_ms("64 bytes: time=12.5 ms"), 13);
  EXPECT_EQ(ping_output_ms("64 bytes: time=12.4 ms"), 12);
  // The parser itself may return 0; the watch raises that to 1, as the 0.041 row in
  // ThePingProgramsAnswers shows.
  EXPECT_EQ(ping_output_ms("time=0.041 ms"), 0);
  EXPECT_EQ(ping_output_ms("time<1 ms"), 1);
  EXPECT_EQ(ping_output_ms("time=1234 ms"), 1234);
  EXPECT_EQ(ping_output_ms("time= ms"), std::nullopt);
  // The whole text up to the unit has to be a number; "1.2.3" is refused and not read as 1.2.
  EXPECT_EQ(ping_output_ms("time=1.2.3 ms"), std::nullopt);
  EXPECT_EQ(ping_output_ms("no marker"), std::nullopt);
}

TEST(PingOutput, TellsAnUnknownHostFromANetworkThatIsDown) {
  struct Row {
    int code;
    const char* err;
    bool unknown;
  };
  // Both the exit status and the message have to fit. A temporary failure in name resolution means
  // that the resolver could not be reached, so it must not be blamed on the host name.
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
  // U+2007 is as wide as a digit, so the padded title keeps its width while the latency changes:
  // one digit gets three of them, four digits get none.
  const std::string fs = "\u2007";
  EXPECT_EQ(pinger_title({true, 1}), "1 ms" + fs + fs + fs);
  EXPECT_EQ(pinger_title({true, 13}), "13 ms" + fs + fs);
  EXPECT_EQ(pinger_title({true, 250}), "250 ms" + fs);
  EXPECT_EQ(pinger_title({true, 1234}), "1234 ms");
  // More than four digits are shown in full, so here the title does grow.
  EXPECT_EQ(pinger_title({true, 12345}), "12345 ms");
  EXPECT_EQ(pinger_title({false, 0}), "Offline");
  // The third field marks a name that does not resolve and changes the title from Offline.
  EXPECT_EQ(pinger_title({false, 0, true}), "Unknown host");
  // Pauses below 250 ms are raised to that floor; from there on the setting is used as it is.
  EXPECT_EQ(pinger_pause(100), 250ms);
  EXPECT_EQ(pinger_pause(250), 250ms);
  EXPECT_EQ(pinger_pause(251), 251ms);
}

TEST(PingLine, ReadsRepliesAndFailures) {
  struct Row {
    const char* line;
    // Empty for lines that say nothing about a single request, such as ping's header, its summary
    // or a blank line.
    std::optional<PingLine> read;
  };
  using K = PingLine::Kind;
  // A reply without a time is still a reply: it keeps its sequence number and leaves ms empty, so
  // that the caller can measure the wait itself.
  const Row rows[] = {
      {"PING example.com (93.184.216.34) 56(84) bytes of data.", std::nullopt},
      {"64 bytes from 93.184.216.34: icmp_seq=3 ttl=56 time=12.5 ms", PingLine{K::Reply, 13, 3}},
      {"64 bytes from 10.0.0.1: icmp_seq=12 ttl=64 time<1 ms", PingLine{K::Reply, 1, 12}},
      {"64 bytes from 10.0.0.1: icmp_seq=4 ttl=64", PingLine{K::Reply, std::nullopt, 4}},
      {"From 10.0.0.1 icmp_seq=5 Destination Host Unreachable", PingLine{K::Failed, std::nullopt, 5}},
      {"3 packets transmitted, 3 received, 0% packet loss, time 2003ms", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    auto read = read_ping_line(row.line);
    // Stops here on a mismatch, because the lines below dereference both values.
    ASSERT_EQ(read.has_value(), row.read.has_value());
    if (!read) continue;
    EXPECT_EQ(read->kind, row.read->kind);
    EXPECT_EQ(read->ms, row.read->ms);
    EXPECT_EQ(read->seq, row.read->seq);
  }
  // ping takes its interval in seconds, so milliseconds are written with three decimals: 1500 ms
  // becomes "1.500".
  EXPECT_EQ(ping_interval_arg(250ms), "0.250");
  EXPECT_EQ(ping_interval_arg(1500ms), "1.500");
  EXPECT_EQ(ping_interval_arg(60000ms), "60.000");
}

class Pinger : public MetersTest {
 protected:
  // The first result a running ping gives (or what its end says), then the watch ends.
  PingResult first_answer(const std::string& program, const std::string& host = "example.com") {
    std::optional<PingResult> first;
    PingWatch watch;
    watch.host = host;
    watch.pause = 250ms;
    // Called for each result; later ones must not replace the first.
    watch.report = [&](const PingResult& result) {
      if (!first) first = result;
    };
    // Turns false once a result is in, which makes watch_ping stop its child and return.
    watch.go_on = [&] { return !first; };
    PingEnd end = watch_ping(program, watch);
    // The watch should say it was asked to stop exactly when a result came in; otherwise the
    // program ended by itself, and end.result holds what its end means.
    EXPECT_EQ(end.asked, first.has_value());
    return first.value_or(end.result);
  }
};

TEST_F(Pinger, ThePingProgramsAnswers) {
  struct Row {
    const char* mode;
    const char* time;
    PingResult result;
  };
  // The expected latencies are what the watch reports, at least 1 ms for a reply, so 0.041 gives 1
  // here although the parser alone gives 0.
  const Row rows[] = {
      {"time", "12.5", {true, 13}}, {"time", "0.041", {true, 1}}, {"lt", "", {true, 1}},
      {"unreachable", "", {false, 0}}, {"denied", "", {false, 0}},
      // A name that does not resolve is told apart from a host that does not answer; a
      // resolver out of reach is the network being down.
      {"unknown", "", {false, 0, true}}, {"noresolver", "", {false, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    home.set_env("FAKE_PING_MODE", row.mode);
    home.set_env("FAKE_PING_TIME", row.time);
    hk::testing::capture_log();
    EXPECT_EQ(first_answer(kFakePing), row.result);
    (void)hk::testing::captured_log();
  }
  // A reply without a time counts the wait since its request went.
  home.set_env("FAKE_PING_MODE", "notime");
  auto measured = first_answer(kFakePing);
  EXPECT_TRUE(measured.online);
  // The measured time depends on the machine, so only its lower bound is checked.
  EXPECT_GE(measured.latency_ms, 1);
  // The arguments, with the host after "--"; the child is stopped with the watch.
  auto log = home.root() / "ping.log";
  home.set_env("FAKE_PING_LOG", log.string());
  home.set_env("FAKE_PING_MODE", "time");
  (void)first_answer(kFakePing, "-oops");
  // The "--" keeps a host that begins with a dash from being taken as an option. 0.250 is the
  // watch's pause of 250 ms, and the "end" line shows that the child was stopped before watch_ping
  // returned.
  EXPECT_EQ(hk::testing::read_text(log), "start -n -i 0.250 -- -oops\nend\n");
}

TEST_F(Pinger, ASilentPingReadsAsOfflineAfterTwoSeconds) {
  // Two ways of giving no answer; both have to read as offline, and neither may do so early.
  for (const char* mode : {"fail", "hang"}) {
    SCOPED_TRACE(mode);
    home.set_env("FAKE_PING_MODE", mode);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(first_answer(kFakePing), (PingResult{false, 0}));
    // Only a lower bound, so that a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
  }
}

TEST_F(Pinger, AMissingProgramIsLoggedOnce) {
  hk::testing::capture_log();
  EXPECT_FALSE(first_answer("/nonexistent/ping").online);
  EXPECT_FALSE(first_answer("/nonexistent/ping").online);
  std::string log = hk::testing::captured_log();
  // The line is once per process: another test may have written it already.
  std::size_t first = log.find("pinger: could not run ping: ");
  if (first != std::string::npos) {
    // The first and the last place are the same only if the line occurs once.
    EXPECT_EQ(log.rfind("pinger: could not run ping: "), first);
  }
}

// Separators become "---", so a whole menu can be compared as one list of texts.
std::vector<std::string> menu_texts(const StatusItemSpec& item) {
  std::vector<std::string> out;
  for (const auto& e : item.menu) out.push_back(e.kind == MenuEntry::Kind::Separator ? "---" : e.text);
  return out;
}

TEST_F(Pinger, TheItemFollowsTheResults) {
  hk::testing::capture_log();
  create_pinger_item("example.com");
  auto item = fake.status_item("pinger");
  ASSERT_TRUE(item);
  // Before the first result the title, and the latency line of the menu, say that pinging is under
  // way.
  EXPECT_EQ(item->title, "Pinging\u2026");
  EXPECT_EQ(item->tooltip, "Pinger");
  EXPECT_EQ(menu_texts(*item), (std::vector<std::string>{"Latency: Pinging\u2026", "Target: example.com", "---",
                                                         "Refresh now", "---", "Hide pinger"}));
  // The item is fetched again after an update, since the earlier one shows the state at the time
  // it was taken.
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
  // Coming back from offline is logged, which gives the "online (20 ms)" line expected below.
  update_pinger_item({true, 20});
  // Creating it again while it exists points the item at the new host, logged as "now pinging",
  // where the first creation logs "pinging".
  create_pinger_item("other.org");
  EXPECT_EQ(menu_texts(*fake.status_item("pinger"))[1], "Target: other.org");
  hide_pinger_item();
  std::string log = hk::testing::captured_log();
  EXPECT_FALSE(fake.status_item("pinger"));
  const char* lines[] = {"pinger: pinging example.com\n", "pinger: offline (Offline)\n",
                         "pinger: offline (Unknown host)\n", "pinger: online (20 ms)\n",
                         "pinger: now pinging other.org\n", "pinger: hidden\n"};
  std::size_t at = 0;
  // Each search starts where the last line was found, so this checks the order as well as the
  // presence.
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
  hk::testing::capture_log();
  for (const auto& [latency, shown] : rows) {
    SCOPED_TRACE(latency);
    // Removes the item of the round before, so that no icon carries over from one row to the next.
    hide_pinger_item();
    create_pinger_item("example.com");
    update_pinger_item({true, latency});
    auto item = fake.status_item("pinger");
    ASSERT_TRUE(item);
    // Turned into a std::string because comparing two const char* would compare addresses.
    EXPECT_EQ(item->icon_png, std::string(shown) == "slow" ? slow_icon_png() : online_icon_png());
    EXPECT_EQ(item->tooltip, fmt::format("Pinger: {} ms", latency));
  }
  (void)hk::testing::captured_log();
}

// The loop with the real fake program: one child for a host, a new one for a new host, none
// while hidden or without a host, and none left at the stop.
TEST_F(Pinger, TheLoopKeepsOnePingPerHost) {
  hk::testing::Deadline deadline("the pinger's channel and stop");
  // The loop's thread posts its changes to the item; they wait here until the test calls
  // run_posted, so the item changes on the test thread.
  fake.set_run_posted_inline(false);
  auto log = home.root() / "ping.log";
  home.set_env("FAKE_PING_LOG", log.string());
  home.set_env("FAKE_PING_MODE", "time");
  // Shared, and captured by value in the loop's function, so the channel lives as long as either
  // side uses it.
  auto channel = std::make_shared<PingerInbox>();
  PingerConfig config;
  config.url = "https://example.com/";
  config.ping_interval = 60000;  // one reply a minute: every other change comes from a wake
  std::mutex config_mutex;
  PingerDeps deps = default_pinger_deps(kFakePing);
  // Called on the loop's thread while set_config writes on the test's, so both take the mutex.
  deps.config = [&] {
    std::lock_guard lock(config_mutex);
    return config;
  };
  auto set_config = [&](bool enabled, const char* url) {
    {
      std::lock_guard lock(config_mutex);
      config.enabled = enabled;
      config.url = url;
    }
    // Sent after the lock is released; the wake makes the loop read the new configuration now
    // instead of at its next result.
    channel->send(true);
  };
  auto count = [&](std::string_view word) {
    std::string text = hk::testing::read_text(log);
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  // Runs the posted work between looks, as otherwise the item would never change; gives up after
  // 30 s and returns what the condition says then.
  auto wait_until = [&](const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < until) {
      fake.run_posted();
      std::this_thread::sleep_for(5ms);
    }
    fake.run_posted();
    return done();
  };
  auto titled = [&](const std::string& title) {
    // title is captured by value because the returned function outlives the parameter.
    return [&, title] { return fake.status_item("pinger") && fake.status_item("pinger")->title == title; };
  };
  hk::testing::capture_log();
  auto loop = ServiceLoop::start("pinger-test", [channel, deps](ServiceLoop& self) { run_pinger(self, *channel, deps); });
  ASSERT_TRUE(loop);
  EXPECT_TRUE(wait_until(titled("13 ms\u2007\u2007")));
  EXPECT_EQ(hk::testing::read_text(log), "start -n -i 60.000 -- example.com\n");
  // "Refresh now" while the host answers keeps the running child.
  channel->send(true);
  channel->send(true);
  // Waits until both wakes were taken, so that the counts below are read after the loop had its
  // reason to restart the child.
  EXPECT_TRUE(wait_until([&] { return channel->pending() == 0; }));
  EXPECT_EQ(count("start"), 1u);
  EXPECT_EQ(count("end"), 0u);
  // A new host replaces the child.
  set_config(true, "other.org");
  // Needs both the start of the new child and the end of the old one; the start alone would leave
  // room for two children at once.
  EXPECT_TRUE(wait_until([&] { return count("start -n -i 60.000 -- other.org") == 1 && count("end") == 1; }));
  EXPECT_TRUE(wait_until([&] {
    auto item = fake.status_item("pinger");
    return item && item->menu.size() > 1 && item->menu[1].text == "Target: other.org";
  }));
  // Hidden: the item goes and so does the child.
  set_config(false, "other.org");
  EXPECT_TRUE(wait_until([&] { return !fake.status_item("pinger") && count("end") == 2; }));
  // No host: offline, and no program runs.
  set_config(true, "");
  EXPECT_TRUE(wait_until(titled("Offline")));
  // Still the two starts for example.com and other.org, so the empty address started nothing.
  EXPECT_EQ(count("start"), 2u);
  // A host that does not resolve says so, and is tried again after the pause (or a wake).
  home.set_env("FAKE_PING_MODE", "unknown");
  set_config(true, "nosuch.invalid");
  EXPECT_TRUE(wait_until(titled("Unknown host")));
  channel->send(true);
  // At least two and not exactly two, because besides the wake the normal retry may start the
  // program again.
  EXPECT_TRUE(wait_until([&] { return count("start -n -i 60.000 -- nosuch.invalid") >= 2; }));
  home.set_env("FAKE_PING_MODE", "time");
  set_config(true, "example.com");
  EXPECT_TRUE(wait_until(titled("13 ms\u2007\u2007")));
  // The stop takes the running child with it.
  (*loop)->stop();
  fake.run_posted();
  // Equal counts after the stop mean that no child is left running, however many retries there
  // were.
  EXPECT_EQ(count("start"), count("end"));
  std::string text = hk::testing::captured_log();
  EXPECT_NE(text.find("pinger: pinging example.com"), std::string::npos) << text;
  EXPECT_NE(text.find("pinger: now pinging other.org"), std::string::npos) << text;
  EXPECT_NE(text.find("pinger: hidden"), std::string::npos) << text;
}

// A program that ends at once (no network) is started again after one pause a few times, then
// only every 5 s.
TEST_F(Pinger, APingThatKeepsEndingIsRetriedMoreSlowly) {
  hk::testing::Deadline deadline("the pinger's retries");
  auto log = home.root() / "ping.log";
  home.set_env("FAKE_PING_LOG", log.string());
  home.set_env("FAKE_PING_MODE", "noresolver");
  auto channel = std::make_shared<PingerInbox>();
  PingerConfig config;
  config.url = "example.com";
  config.ping_interval = 250;
  PingerDeps deps = default_pinger_deps(kFakePing);
  // The configuration stays the same throughout, so a copy will do and no mutex is needed.
  deps.config = [config] { return config; };
  // Changes to the item are thrown away; this test looks only at when the program starts.
  deps.post = [](std::function<void()>) {};
  std::vector<std::chrono::steady_clock::time_point> starts;
  auto count = [&] {
    std::string text = hk::testing::read_text(log);
    std::size_t n = 0;
    for (auto at = text.find("start "); at != std::string::npos; at = text.find("start ", at + 1)) ++n;
    return n;
  };
  hk::testing::capture_log();
  auto loop = ServiceLoop::start("pinger-test", [channel, deps](ServiceLoop& self) { run_pinger(self, *channel, deps); });
  ASSERT_TRUE(loop);
  // Notes when each of the first five starts shows up in the log, looking every 5 ms.
  for (std::size_t n = 1; n <= 5; ++n) {
    while (count() < n) std::this_thread::sleep_for(5ms);
    starts.push_back(std::chrono::steady_clock::now());
  }
  (*loop)->stop();
  (void)hk::testing::captured_log();
  // The fifth start has to come after the long pause of 5 s. The limit is 100 ms lower because the
  // fourth start may be noticed late, which shortens the measured gap.
  EXPECT_GE(starts[4] - starts[3], 4900ms);
}

}  // namespace
}  // namespace hk::meters
