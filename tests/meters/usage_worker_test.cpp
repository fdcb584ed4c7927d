/*
 * Drives the usage worker's loop one pass at a time, without threads, windows or real time. A test
 * scripts what each wait on the channel brings, the rig moves a fake clock to match, and the
 * worker's choices are read from the recorded posts, the wait limits, the log, the due time and
 * the shared state. A pass normally shows the item, opens a check if one is due, waits once and
 * handles what came. The script needs an outcome for every wait, because an empty one counts as a
 * closed channel and ends the loop.
 */
#include "meters/usage_worker.h"

#include <deque>

#include <gtest/gtest.h>

#include "meters/usage_state.h"
#include "support/log_capture.h"

namespace hk::meters {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The limits are out of order on purpose, since the worker is expected to sort them. The
// organisation has the form of a real id, so it is offered for saving.
constexpr const char* kGood =
    R"({"org":"0d9e2b9a-1111-4222-8333-444455556666","limits":[{"key":"seven_day","pct":20},{"key":"five_hour","pct":43}],"keys":["five_hour","seven_day"]})";

// One scripted outcome of a wait: a message after some time, a time-out after the whole wait,
// or a closed channel.
struct Step {
  // A default Step is a time-out. Its own delay is not used then, because a time-out moves the
  // clock by the limit the worker asked for.
  InboxWait kind = InboxWait::TimedOut;
  UsageMessage message;
  milliseconds after{0};
};

// A message arrives one second into the wait unless told otherwise, so the moment of the answer
// differs from the start of the check and due times show which of the two they count from.
Step message(UsageMessage::Kind kind, std::string text = {}, milliseconds after = 1000ms) {
  return {InboxWait::Message, {kind, std::move(text)}, after};
}
Step timeout() { return {}; }

// The worker with a fake clock, poster and channel: posted work runs at once and is recorded
// by name, every wait is recorded with its limit.
struct Rig {
  // The clock begins far from zero, so a default-constructed time cannot be mistaken for the
  // present.
  SteadyTime start = SteadyTime() + std::chrono::hours(1000);
  SteadyTime now = start;
  ClaudeUsageConfig config;
  bool sign_in_open = false;
  std::deque<Step> script;
  std::vector<std::optional<milliseconds>> waits;
  std::vector<std::string> posted;
  std::optional<std::string> post_failure;
  // Declared last because its construction calls deps(), whose functions point back into this
  // object. Members are built in order of declaration, so the clock, script and records exist by
  // then.
  UsageWorker worker;

  // The usage state is shared by the whole process, so each new rig resets it. A second rig in the
  // same test therefore wipes what the first one left there.
  Rig() : worker(deps()) { *claude_state() = UsageState{}; }

  // The functions capture this object's address, so a rig must not be copied or moved once built.
  UsageWorkerDeps deps() {
    UsageWorkerDeps d;
    d.now = [this] { return now; };
    d.post = [this](std::function<void()> work) -> std::expected<void, std::string> {
      // A failed post returns before the work runs, so nothing is recorded for it.
      if (post_failure) return std::unexpected(*post_failure);
      work();
      return {};
    };
    d.config = [this] { return config; };
    d.sign_in_open = [this] { return sign_in_open; };
    d.receive = [this](std::optional<milliseconds> wait) {
      // The limit is recorded before the script is looked at, so the wait that finds the channel
      // closed is listed too.
      waits.push_back(wait);
      if (script.empty()) return UsageReceived{InboxWait::Closed, {}};
      Step step = script.front();
      script.pop_front();
      if (step.kind == InboxWait::TimedOut) {
        // A wait without a limit cannot time out in practice. Scripting a time-out for one leaves
        // the clock where it is.
        now += wait.value_or(0ms);
      } else {
        now += step.after;
      }
      return step.kind == InboxWait::Message ? UsageReceived{step.kind, step.message} : UsageReceived{step.kind, std::nullopt};
    };
    // The name is copied into the returned function, which is called long after this one has
    // returned.
    auto named = [this](std::string name) { return [this, name] { posted.push_back(name); }; };
    d.ui.create_item = named("create");
    d.ui.update_item = named("update");
    d.ui.hide_item = named("hide");
    d.ui.close_worker = named("close worker");
    d.ui.close_sign_in = named("close sign-in");
    // With no saved organisation the record is "open worker " with the space at the end, and the
    // tests compare against exactly that.
    d.ui.open_worker = [this](const std::string& org) { posted.push_back("open worker " + org); };
    d.ui.save_org = [this](const std::string& org) { posted.push_back("save org " + org); };
    d.host = "claude.ai";
    return d;
  }

  // Runs one pass and answers the log it wrote.
  std::string pass() {
    // The log is captured per pass, so a test that needs the whole story adds the pieces up
    // itself.
    hk::testing::capture_log();
    bool more = worker.pass();
    std::string log = hk::testing::captured_log();
    EXPECT_TRUE(more);
    return log;
  }
  // Measured from the fake clock after the last wait, so a result of 60 s after an answer means 60
  // s from its arrival, not from the start of the check.
  milliseconds due_in() const { return std::chrono::duration_cast<milliseconds>(worker.due() - now); }
  UsageStatus status() { return claude_state()->status; }
};

TEST(UsageWorker, TheFirstCheckStartsAtOnceAndAGoodAnswerMakesItReady) {
  Rig rig;
  rig.script = {message(UsageMessage::Kind::Reply, kGood)};
  std::string log = rig.pass();
  // The order matters: the hidden page is closed as soon as its answer is in, then the
  // organisation is saved, and the item is redrawn last, from the new state.
  EXPECT_EQ(rig.posted, (std::vector<std::string>{"create", "open worker ", "close worker",
                                                  "save org 0d9e2b9a-1111-4222-8333-444455556666", "update"}));
  // While a check runs, a wait is limited to 5 s, so that the worker can notice a missing answer.
  EXPECT_EQ(rig.waits, (std::vector<std::optional<milliseconds>>{5000ms}));
  EXPECT_EQ(rig.status().kind, UsageStatus::Kind::Ready);
  auto state = claude_state();
  ASSERT_EQ(state->limits.size(), 2u);
  EXPECT_EQ(state->limits[0].key, "five_hour");  // sorted
  EXPECT_EQ(state->keys, "five_hour, seven_day");
  EXPECT_NE(log.find("claude usage: limits 5-hour 43%, 7-day 20% (claude.ai keys: five_hour, seven_day)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("claude usage: updated\n"), std::string::npos) << log;
  EXPECT_FALSE(rig.worker.running_since());
}

TEST(UsageWorker, AnswersSpaceTheNextCheck) {
  struct Row {
    const char* name;
    std::uint64_t poll;
    std::string reply;
    milliseconds next;
    UsageStatus status;
  };
  // A good answer or a sign-out waits for the interval, but at least 60 s. An error waits 120 s,
  // or less if the interval is shorter: with interval 0 it is raised to 60 s, and that wins over
  // 120 s. The last two rows are replies that parse as JSON but do not fit the expected shape, and
  // they count as errors.
  const Row rows[] = {
      {"good, interval 0", 0, kGood, 60s, {UsageStatus::Kind::Ready, ""}},
      {"good, interval 10 s", 10000, kGood, 60s, {UsageStatus::Kind::Ready, ""}},
      {"good, interval 10 min", 600000, kGood, 600s, {UsageStatus::Kind::Ready, ""}},
      {"error, interval 10 min", 600000, R"({"error":"HTTP 500 from /x"})", 120s,
       UsageStatus::failed("HTTP 500 from /x")},
      {"error, interval 0", 0, R"({"error":"boom"})", 60s, UsageStatus::failed("boom")},
      {"signed out wins over an error", 300000, R"({"signedOut":true,"error":"x"})", 300s,
       {UsageStatus::Kind::SignedOut, ""}},
      {"a list", 300000, "[]", 120s,
       UsageStatus::failed("unexpected reply (2 chars): invalid type: sequence, expected struct Reply")},
      {"a duplicate key", 300000, R"({"error":"a","error":"b"})", 120s,
       UsageStatus::failed("unexpected reply (25 chars): duplicate field `error`")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.config.poll_interval_ms = row.poll;
    rig.script = {message(UsageMessage::Kind::Reply, row.reply)};
    rig.pass();
    EXPECT_EQ(rig.due_in(), row.next);
    EXPECT_EQ(rig.status(), row.status);
  }
}

TEST(UsageWorker, TextThatIsNotJsonFailsWithTheReadersMessage) {
  Rig rig;
  rig.script = {message(UsageMessage::Kind::Reply, "nope")};
  std::string log = rig.pass();
  auto status = rig.status();
  EXPECT_EQ(status.kind, UsageStatus::Kind::Failed);
  // Only the start is compared, because the rest is the JSON reader's own wording.
  EXPECT_TRUE(status.text.starts_with("unexpected reply (4 chars): ")) << status.text;
  EXPECT_NE(log.find("claude usage: unexpected reply (4 chars): "), std::string::npos);
}

TEST(UsageWorker, NoAnswerFor45SecondsFailsAndRetriesTwoMinutesLater) {
  Rig rig;
  // The first pass opens the check at 0 s and each time-out adds 5 s. Nine passes reach exactly 45
  // s, and the tenth goes to 50 s and fails the check.
  for (int i = 0; i < 10; ++i) rig.script.push_back(timeout());
  std::string log;
  for (int i = 0; i < 9; ++i) log += rig.pass();
  // 45 s exactly is not more than 45 s: still waiting.
  EXPECT_TRUE(rig.worker.running_since());
  EXPECT_EQ(rig.status().kind, UsageStatus::Kind::Loading);
  log += rig.pass();
  EXPECT_FALSE(rig.worker.running_since());
  EXPECT_EQ(rig.status(), UsageStatus::failed("claude.ai did not answer"));
  // The two minutes run from the moment of giving up at 50 s, not from the start of the check.
  EXPECT_EQ(rig.due_in(), 120s);
  EXPECT_NE(log.find("claude usage: claude.ai did not answer\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "close worker"), 1);
  for (std::size_t i = 0; i < rig.waits.size(); ++i) EXPECT_EQ(rig.waits[i], 5000ms);
  // Idle now: waits are at most 30 s and count down to the due time.
  rig.script = {timeout(), timeout(), timeout(), timeout(), timeout()};
  rig.posted.clear();
  for (int i = 0; i < 5; ++i) rig.pass();
  EXPECT_EQ(rig.waits.back(), 5000ms);
  // Four waits of 30 s use up the 120 s. The fifth pass finds the check due, opens the page and is
  // back to the 5 s limit of a running check.
  EXPECT_EQ(std::vector(rig.waits.end() - 5, rig.waits.end()),
            (std::vector<std::optional<milliseconds>>{30000ms, 30000ms, 30000ms, 30000ms, 5000ms}));
  EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "open worker "), 1);
}

TEST(UsageWorker, WhileTheSiteCannotBeReachedChecksSpaceOutUntilAnAnswerComes) {
  constexpr const char* kOffline = R"({"offline":true})";
  Rig rig;
  rig.config.poll_interval_ms = 300000;
  auto opened = [&] { return std::count(rig.posted.begin(), rig.posted.end(), "open worker "); };
  // Each failed attempt waits twice as long as the one before, up to half an hour.
  const milliseconds spacing[] = {300s, 600s, 1200s, 1800s, 1800s};
  std::string log;
  for (std::size_t i = 0; i < std::size(spacing); ++i) {
    SCOPED_TRACE(i);
    // Jumping straight to the due time makes each turn exactly one attempt. The first turn has
    // nothing to skip, as a new worker is due at once.
    rig.now = rig.worker.due();
    rig.script = {message(UsageMessage::Kind::Reply, kOffline)};
    log += rig.pass();
    EXPECT_EQ(opened(), static_cast<long>(i + 1));
    EXPECT_EQ(rig.due_in(), spacing[i]);
    EXPECT_EQ(rig.status(), UsageStatus::failed("Could not reach claude.ai. Check the network."));
    EXPECT_EQ(rig.worker.network_failures(), i + 1);
  }
  EXPECT_EQ(log.find("claude usage: Could not reach claude.ai. Check the network.\n"),
            log.rfind("claude usage: Could not reach claude.ai. Check the network.\n"))
      << "one line for the whole outage: " << log;
  // Backing off, the loop only waits: no hidden page opens until the half hour is over.
  rig.script.clear();
  // 59 idle waits of 30 s make 1770 s, which leaves 30 s of the 1800 s.
  for (int i = 0; i < 59; ++i) rig.script.push_back(timeout());
  for (int i = 0; i < 59; ++i) rig.pass();
  EXPECT_EQ(opened(), 5);
  EXPECT_EQ(rig.due_in(), 30s);
  // A change of network tries at once, and so does Refresh.
  for (auto kind : {UsageMessage::Kind::NetworkChanged, UsageMessage::Kind::Refresh}) {
    // The first pass takes only the trigger and moves the due time to now. The second opens the
    // page and gets another offline answer. The failure count goes on from where it was, so the
    // next wait is again the full 1800 s.
    rig.script = {message(kind, "", 0ms), message(UsageMessage::Kind::Reply, kOffline)};
    long before = opened();
    rig.pass();
    EXPECT_EQ(rig.due_in(), 0ms);
    rig.pass();
    EXPECT_EQ(opened(), before + 1);
    EXPECT_EQ(rig.due_in(), 1800s);
  }
  // An answer from the site ends the back-off: the next outage starts again from the interval.
  rig.now = rig.worker.due();
  rig.script = {message(UsageMessage::Kind::Reply, kGood)};
  rig.pass();
  EXPECT_EQ(rig.status().kind, UsageStatus::Kind::Ready);
  EXPECT_EQ(rig.worker.network_failures(), 0u);
  // A network change means nothing to a meter that reaches the site.
  rig.script = {message(UsageMessage::Kind::NetworkChanged, "", 0ms)};
  rig.pass();
  EXPECT_EQ(rig.due_in(), 300s);
  rig.now = rig.worker.due();
  rig.script = {message(UsageMessage::Kind::Reply, kOffline)};
  rig.pass();
  // The count began again at zero, so the first wait of the new outage is 300 s and not 1800 s.
  EXPECT_EQ(rig.due_in(), 300s);
}

TEST(UsageWorker, AnAnswerAfterTheTimeOutStillCounts) {
  Rig rig;
  for (int i = 0; i < 10; ++i) rig.script.push_back(timeout());
  // The check was given up in the tenth pass, at 50 s. An answer in the eleventh is still taken:
  // it replaces the failed status, and the next check is a full interval away instead of the
  // two-minute retry.
  rig.script.push_back(message(UsageMessage::Kind::Reply, kGood));
  for (int i = 0; i < 11; ++i) rig.pass();
  EXPECT_EQ(rig.status().kind, UsageStatus::Kind::Ready);
  EXPECT_EQ(rig.due_in(), 300s);
}

TEST(UsageWorker, RefreshStartsACheckOnlyWhenIdle) {
  Rig rig;
  rig.script = {message(UsageMessage::Kind::Refresh), message(UsageMessage::Kind::Reply, kGood)};
  rig.pass();  // the check runs: the refresh is ignored
  EXPECT_TRUE(rig.worker.running_since());
  rig.pass();
  EXPECT_EQ(rig.due_in(), 300s);  // still the interval after the answer
  // Idle this time, so the refresh moves the due time to now. The check itself opens in the
  // following pass.
  rig.script = {message(UsageMessage::Kind::Refresh, "", 10s), timeout()};
  rig.pass();
  EXPECT_EQ(rig.due_in(), 0ms);
  rig.posted.clear();
  rig.pass();
  // Index 0 is the post that creates the item, which comes at the start of a pass while the meter
  // is on.
  EXPECT_EQ(rig.posted[1], "open worker ");
}

TEST(UsageWorker, WhileTheSignInWindowIsOpenNoCheckStarts) {
  Rig rig;
  rig.sign_in_open = true;
  rig.script = {timeout(), timeout(), timeout()};
  for (int i = 0; i < 3; ++i) rig.pass();
  // The short limit lets the worker ask often whether the window is still open. The check stays
  // due all the while, so it opens in the first pass after the window is gone.
  EXPECT_EQ(rig.waits, (std::vector<std::optional<milliseconds>>{200ms, 200ms, 200ms}));
  EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "open worker "), 0);
  rig.sign_in_open = false;
  rig.script = {timeout()};
  rig.pass();
  EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "open worker "), 1);
}

TEST(UsageWorker, ASignInClosesTheWindowSavesTheOrganisationAndChecksAtOnce) {
  Rig rig;
  rig.config.poll_interval_ms = 600000;
  rig.script = {message(UsageMessage::Kind::Reply, R"({"signedOut":true})")};
  rig.pass();
  EXPECT_EQ(rig.status().kind, UsageStatus::Kind::SignedOut);
  rig.posted.clear();
  // The next check was 600 s away. The sign-in brings it forward to now and puts Loading in place
  // of SignedOut.
  rig.script = {message(UsageMessage::Kind::LoggedIn, R"({"org":"0d9e2b9a-1111-4222-8333-444455556666"})")};
  std::string log = rig.pass();
  EXPECT_EQ(rig.posted, (std::vector<std::string>{"create", "close sign-in",
                                                  "save org 0d9e2b9a-1111-4222-8333-444455556666", "update"}));
  EXPECT_NE(log.find("claude usage: signed in\n"), std::string::npos);
  EXPECT_EQ(rig.status().kind, UsageStatus::Kind::Loading);
  EXPECT_EQ(rig.due_in(), 0ms);
  // An unreadable report only logs and goes back to Loading.
  rig.posted.clear();
  rig.script = {message(UsageMessage::Kind::LoggedIn, "")};
  rig.pass();
  // The sign-in above left a check due, so this pass opens the worker page first. The window is
  // closed even though the report is empty, but no organisation is saved.
  EXPECT_EQ(rig.posted, (std::vector<std::string>{"create", "open worker ", "close sign-in", "update"}));
}

TEST(UsageWorker, ASavedOrganisationIsNeverReplacedByAnAnswer) {
  Rig rig;
  rig.config.org_id = "11111111-2222-4333-8444-555555555555";
  rig.script = {message(UsageMessage::Kind::Reply, kGood)};
  rig.pass();
  // The saved id is handed to the page, and the different one in the answer is left out of the
  // configuration.
  EXPECT_EQ(rig.posted[1], "open worker 11111111-2222-4333-8444-555555555555");
  for (const auto& p : rig.posted) EXPECT_FALSE(p.starts_with("save org")) << p;
}

TEST(UsageWorker, TheLimitsLineIsWrittenOnlyWhenTheKeysChange) {
  Rig rig;
  rig.script = {message(UsageMessage::Kind::Reply, kGood), message(UsageMessage::Kind::Refresh, "", 0ms),
                message(UsageMessage::Kind::Reply, kGood)};
  std::string log = rig.pass();
  log += rig.pass();
  log += rig.pass();
  // Two opened pages prove that the second answer came from a real check, so the single limits
  // line is not just the result of a check that never ran.
  EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "open worker "), 2);
  std::size_t lines = 0;
  for (std::size_t at = log.find("claude usage: limits"); at != std::string::npos;
       at = log.find("claude usage: limits", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u);
  // Nor for an empty keys list while the stored keys are empty.
  Rig fresh;
  fresh.script = {message(UsageMessage::Kind::Reply, R"({"limits":[]})")};
  EXPECT_EQ(fresh.pass().find("claude usage: limits"), std::string::npos);
  EXPECT_EQ(fresh.status().kind, UsageStatus::Kind::Ready);
}

TEST(UsageWorker, StatusLinesComeOnlyWithAChange) {
  Rig rig;
  rig.config.poll_interval_ms = 0;
  rig.script = {message(UsageMessage::Kind::Reply, R"({"error":"boom"})"), timeout(),
                message(UsageMessage::Kind::Refresh, "", 0ms), message(UsageMessage::Kind::Reply, R"({"error":"boom"})")};
  std::string log;
  for (int i = 0; i < 4; ++i) log += rig.pass();
  // The first and the last place of the text are the same, so the second identical error wrote no
  // new line.
  EXPECT_EQ(log.find("claude usage: boom"), log.rfind("claude usage: boom")) << log;
}

TEST(UsageWorker, OffItHidesTheItemDiscardsAnswersAndStillTakesASignIn) {
  Rig rig;
  rig.config.enabled = false;
  rig.script = {message(UsageMessage::Kind::Reply, kGood),
                message(UsageMessage::Kind::LoggedIn, R"({"org":"0d9e2b9a-1111-4222-8333-444455556666"})")};
  std::string log = rig.pass();
  EXPECT_EQ(rig.posted, (std::vector<std::string>{"hide", "save org 0d9e2b9a-1111-4222-8333-444455556666"}));
  // Switched off, the worker waits without a limit. The discarded reply does not end the pass,
  // which is why one pass makes two waits and ends with the sign-in.
  EXPECT_EQ(rig.waits, (std::vector<std::optional<milliseconds>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(rig.status().kind, UsageStatus::Kind::Loading);
  EXPECT_NE(log.find("claude usage: signed in"), std::string::npos);
  // On again: a check is due at once.
  rig.config.enabled = true;
  rig.posted.clear();
  rig.script = {timeout()};
  rig.pass();
  EXPECT_EQ(rig.posted[1], "open worker ");
}

TEST(UsageWorker, AClosedChannelEndsTheLoopAndAFailedPostIsLogged) {
  Rig rig;
  rig.post_failure = "the loop is gone";
  hk::testing::capture_log();
  // Called directly, because the rig's own pass() expects the loop to go on. The script is empty,
  // so the wait reports a closed channel; the failed post before it is only logged and does not
  // end the pass early.
  EXPECT_FALSE(rig.worker.pass());
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("claude usage: main thread unavailable: the loop is gone"), std::string::npos) << log;
}

}  // namespace
}  // namespace hk::meters
