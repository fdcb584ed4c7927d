/*
 * Covers the usage record from its parts to the loop that sends it: the device hash, the machine
 * id, the request and how its answer is read, and the timing. Endpoint plays the server with a
 * script of answers, while the loop tests replace the clock, the switch or the sending through
 * StatsDeps, so that a day passes in milliseconds. The loop runs on its own thread, so whatever
 * its callbacks share with the test is atomic or guarded by a mutex. Each loop is stopped before
 * its results are compared.
 */
#include "meters/stats.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "meters_fixture.h"
#include "support/loopback_server.h"
#include "support/waiting.h"
#include "support/log_capture.h"

namespace hk::meters {
namespace {

using namespace std::chrono_literals;

// A loopback endpoint that answers from a script and keeps every body it was sent.
class Endpoint {
 public:
  Endpoint() {
    server_.routes().Post("/functions/v1/harborkit-next-stats", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      agents_.push_back(req.get_header_value("User-Agent"));
      types_.push_back(req.get_header_value("Content-Type"));
      // The pair is a copy, so it outlives the pop below. With the script used up the endpoint
      // falls back to a success from NL, which lets a test script just the answers that matter to
      // it.
      auto [status, body] = answers_.empty() ? std::pair{200, std::string(R"({"ok":true,"country":"NL"})")}
                                             : answers_.front();
      if (!answers_.empty()) answers_.pop_front();
      res.status = status;
      res.set_content(body, "application/json");
    });
    server_.start();
  }
  std::string url() const { return server_.url("/functions/v1/harborkit-next-stats"); }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(status, std::move(body));
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> agents() {
    std::lock_guard lock(mutex_);
    return agents_;
  }
  std::vector<std::string> types() {
    std::lock_guard lock(mutex_);
    return types_;
  }

 private:
  std::mutex mutex_;  // guards the script and the records below; the server's threads use them
  std::deque<std::pair<int, std::string>> answers_;
  std::vector<std::string> bodies_, agents_, types_;
  hk::testing::LoopbackServer server_;  // last: it stops before what it uses goes
};

// The launch and dev fields keep their defaults, which the expected request body shows as true and
// false.
StatsPayload payload() {
  StatsPayload p;
  p.device = device_hash(kStatsLabel, "abc");
  p.version = "0.9.5";
  p.arch = "x86_64";
  p.os_version = "Debian GNU/Linux 12 (bookworm)";
  return p;
}

TEST(Stats, DeviceHashIsStableAndHex) {
  std::string a = device_hash(kStatsLabel, "abc");
  EXPECT_EQ(a, device_hash(kStatsLabel, "abc"));
  EXPECT_NE(a, device_hash(kStatsLabel, "abd"));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The digest of "x|", as sha256sum gives it.
  EXPECT_EQ(device_hash("x", ""), "a10629cfa782abfe970abb6e7517c772cc811ac2f3d0178c46fdae3e95959b4f");
}

TEST(Stats, TheAnswersTexts) {
  Endpoint endpoint;
  std::string long_text(300, 'a');
  struct Row {
    int status;
    std::string body;
    std::expected<std::string, std::string> result;
  };
  // The "ok" field decides, not the HTTP status: a 500 with ok true succeeds, while the string
  // "true" does not count as true. A country that is missing or not a string reads as "unknown",
  // and a body that is not JSON is reported as null. The last row shows the cut of a long answer:
  // the 6 characters before the text plus 193 letters make 199, and the ellipsis is the 200th.
  const Row rows[] = {
      {200, R"({"ok":true,"country":"DE"})", "DE"},
      {500, R"({"ok":true,"country":"DE"})", "DE"},
      {200, R"({"ok":true})", "unknown"},
      {200, R"({"ok":true,"country":5})", "unknown"},
      {200, R"({"ok":false})", std::unexpected(std::string(R"(the server answered 200: {"ok":false})"))},
      {200, R"({"ok":"true"})", std::unexpected(std::string(R"(the server answered 200: {"ok":"true"})"))},
      {502, "<html>", std::unexpected(std::string("the server answered 502: null"))},
      {200, "{\"e\":\"" + long_text + "\"}",
       std::unexpected("the server answered 200: {\"e\":\"" + std::string(193, 'a') + "\u2026")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    endpoint.answer(row.status, row.body);
    EXPECT_EQ(send_stats(endpoint.url(), payload()), row.result);
  }
  auto bodies = endpoint.bodies();
  // The handler appends to its three records under one lock, so a first body also means a first
  // agent and a first type to index below.
  ASSERT_FALSE(bodies.empty());
  // The whole text is compared, so a renamed, added or reordered field fails here.
  EXPECT_EQ(bodies[0], "{\"device\":\"" + device_hash(kStatsLabel, "abc") +
                           R"J(","version":"0.9.5","platform":"linux","arch":"x86_64","osVersion":"Debian GNU/Linux 12 (bookworm)","launch":true,"dev":false})J");
  EXPECT_EQ(endpoint.agents()[0], "HarborkitZuzo/0.9.5");
  EXPECT_EQ(endpoint.types()[0], "application/json");
}

TEST(Stats, NoServerIsAReachFailure) {
  // This counts on nothing listening on port 9 of the loopback address, so the connection itself
  // fails and no answer is read.
  auto sent = send_stats("http://127.0.0.1:9/functions/v1/harborkit-next-stats", payload());
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("could not reach the server: ")) << sent.error();
}

TEST(Stats, MachineIdFallsBackToOneMadeForThisInstall) {
  hk::testing::TempHome home;
  auto folder = home.root() / "cfg";
  std::filesystem::create_directories(folder);
  // The spaces and the newline are there to be trimmed: the id read back is the bare text.
  hk::testing::write_text(home.root() / "machine-id", "  0123abcd\n");
  EXPECT_EQ(machine_id(home.root() / "machine-id", folder), "0123abcd");
  hk::testing::capture_log();
  // With no machine-id file the first call makes an id and stores it as device-id in the folder.
  // The second call has to find that file, or the same machine would count as a new device each
  // time.
  std::string made = machine_id(home.root() / "missing", folder);
  std::string again = machine_id(home.root() / "missing", folder);
  std::string log = hk::testing::captured_log();
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(made, again);
  EXPECT_EQ(hk::testing::read_text(folder / "device-id"), made);
  EXPECT_NE(log.find("stats: no hardware id, using one made for this install"), std::string::npos);
}

TEST(Stats, JsonStrField) {
  // A null, a missing field and a value that is not an object give the same "?", so a caller needs
  // no check of its own.
  Json o = Json::parse(R"({"a":"x","n":null})");
  EXPECT_EQ(json_str_field(o, "a"), "x");
  EXPECT_EQ(json_str_field(o, "n"), "?");
  EXPECT_EQ(json_str_field(o, "z"), "?");
  EXPECT_EQ(json_str_field(Json::array(), "a"), "?");
}

// The loop with a fake wall clock: a "launch" record, then "day" records 24 hours apart, and
// nothing while the switch is off.
TEST(Stats, TheLoopSendsALaunchRecordThenOneADay) {
  Endpoint endpoint;
  std::mutex mutex;  // guards the three below
  std::int64_t clock = 1'700'000'000'000;
  bool enabled = true;
  std::vector<bool> launches;
  std::vector<std::int64_t> good_sends;  // the clock at each send the endpoint took
  std::promise<void> four;
  StatsDeps deps;
  // Real time only paces the passes, one about every millisecond; whether a record is due depends
  // on the fake clock below.
  deps.first_wait = 0ms;
  deps.period = 1ms;
  deps.enabled = [&] {
    std::lock_guard lock(mutex);
    return enabled;
  };
  deps.now_ms = [&] {
    std::lock_guard lock(mutex);
    clock += 3'600'000;  // every look at the clock is an hour later
    return clock;
  };
  deps.payload = payload;
  // The mutex is taken after the request has finished, so the network is not waited for under it.
  // The clock is read directly, since going through now_ms would move it an hour and lock the same
  // mutex twice.
  deps.send = [&](const StatsPayload& p) {
    auto sent = send_stats(endpoint.url(), p);
    std::lock_guard lock(mutex);
    launches.push_back(p.launch);
    if (sent) good_sends.push_back(clock);
    // The loop may send again before it is stopped, and setting a promise twice throws, so this
    // matches the fourth send exactly.
    if (launches.size() == 4) four.set_value();
    return sent;
  };
  endpoint.answer(200, R"({"ok":false})");  // the first try fails and stays a launch record
  hk::testing::capture_log();
  auto loop = ServiceLoop::start("stats-test", [&deps](ServiceLoop& self) { run_stats(self, deps); });
  ASSERT_TRUE(loop);
  ASSERT_EQ(four.get_future().wait_for(60s), std::future_status::ready);
  (*loop)->stop();
  std::string log = hk::testing::captured_log();
  // In order: the refused launch, the launch tried again, then two day records. Sends after the
  // fourth are left out of the comparison.
  EXPECT_EQ(std::vector(launches.begin(), launches.begin() + 4), (std::vector<bool>{true, true, false, false}));
  EXPECT_NE(log.find(R"(stats: launch not sent: the server answered 200: {"ok":false})"), std::string::npos) << log;
  EXPECT_NE(log.find("stats: sent launch (" + device_hash(kStatsLabel, "abc").substr(0, 8) +
                     " linux x86_64 Debian GNU/Linux 12 (bookworm) 0.9.5), country NL"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("stats: sent day ("), std::string::npos);
  // A day on the clock passes between two good sends: the look that finds the next record due
  // is the 24th hour after the one taken when the last record went out.
  ASSERT_GE(good_sends.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The send notes hour T without moving the clock. The loop's next look, T+1, starts the day,
    // and the record is due 24 hours after that, at T+25.
    EXPECT_EQ(good_sends[i] - good_sends[i - 1], 25 * 3'600'000);
  }
}

TEST(Stats, NothingIsSentWhileTheSwitchIsOffOrTheConfigurationHasAnError) {
  hk::testing::TempHome home;
  std::atomic<int> sends{0}, looks{0};
  // The defaults are used for their real switch, which follows the installed configuration; the
  // address is never contacted because send is replaced below.
  StatsDeps deps = default_stats_deps("http://127.0.0.1:9/", "0.9.5");
  deps.first_wait = 0ms;
  deps.period = 1ms;
  // Counts the loop's looks at the switch, so a test waits for passes instead of for time.
  deps.enabled = [&looks, enabled = deps.enabled] {
    ++looks;
    return enabled();
  };
  auto passes = [&looks](int n) {
    // Counts from the present value, because looks keeps growing across the three loops. A look is
    // counted before its pass goes on, so waiting for several means that earlier passes have run
    // to their end.
    int from = looks;
    return hk::testing::eventually([&] { return looks >= from + n; });
  };
  deps.send = [&](const StatsPayload&) -> std::expected<std::string, std::string> {
    ++sends;
    return "NL";
  };
  ConfigValues values;
  values.config.stats.enabled = false;
  install_config_state(values);
  auto off = ServiceLoop::start("stats-off", [&deps](ServiceLoop& self) { run_stats(self, deps); });
  ASSERT_TRUE(off);
  EXPECT_TRUE(passes(3));
  (*off)->stop();
  EXPECT_EQ(sends, 0);
  values.config.stats.enabled = true;
  // The switch is on now, so the configuration error alone has to hold the record back.
  values.error = "expected value at line 1 column 1";
  install_config_state(values);
  auto broken = ServiceLoop::start("stats-broken", [&deps](ServiceLoop& self) { run_stats(self, deps); });
  ASSERT_TRUE(broken);
  EXPECT_TRUE(passes(3));
  (*broken)->stop();
  EXPECT_EQ(sends, 0);
  values.error.reset();
  install_config_state(values);
  hk::testing::capture_log();
  auto on = ServiceLoop::start("stats-on", [&deps](ServiceLoop& self) { run_stats(self, deps); });
  ASSERT_TRUE(on);
  EXPECT_TRUE(hk::testing::eventually([&] { return sends > 0; }));
  EXPECT_TRUE(passes(3));
  (*on)->stop();
  (void)hk::testing::captured_log();
  EXPECT_EQ(sends, 1) << "one record; the next is a day away";
}

}  // namespace
}  // namespace hk::meters
