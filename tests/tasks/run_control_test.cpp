#include "tasks/run_control.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/runtime.h"

#include "run_fixture.h"
#include "tasks/run_start.h"
#include "support/waiting.h"

namespace hk {
namespace {
using testing::read_text;
using testing::RunHome;

const std::string kInit = "emit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-1\"}\n";

TEST(RunSteering, ALiveClaudeRunReadsTheMessage) {
  RunHome h;
  h.add("hk-s", "claude", "done");
  h.script("read\n" + kInit + "read\nemit {\"type\":\"result\",\"is_error\":false}\nreadall\n");
  ASSERT_TRUE(start_run("hk-s", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-s").session == "s-1"; }));
  EXPECT_EQ(deliver_steer("hk-s", "also \"this\""), "live");
  ASSERT_TRUE(h.ends("hk-s", {"done"}));
  EXPECT_EQ(read_text(RunHome::with(h.only_run("claude"), ".stdin")),
            user_message_json("Fix the build") + user_message_json("also \"this\""));
  Task t = h.task("hk-s");
  EXPECT_TRUE(t.queued.empty()) << "the agent read the message";
  EXPECT_TRUE(t.steer.empty());
  EXPECT_EQ(t.steer_read, 0u);
}

TEST(RunSteering, AStalledAgentHoldsUpOnlyItsOwnWriter) {
  RunHome h;
  // The writer gives up only after this long; the locks must be free well before.
  RunHome::timings([](RunTimings& t) { t.write_stall = std::chrono::seconds(10); });
  h.add("hk-st", "claude", "done");
  // The agent reads its first message and then nothing for a while.
  h.script("read\n" + kInit + "hang\n");
  ASSERT_TRUE(start_run("hk-st", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-st").session == "s-1"; }));
  auto answer = std::make_shared<std::promise<std::string>>();
  auto answered = answer->get_future();
  spawn_blocking([answer] { answer->set_value(deliver_steer("hk-st", std::string(4 << 20, 'x'))); });
  // While that write waits on a full pipe, the registry and the store stay free: both are
  // taken here while the writer still waits. Were either held across the write, taking it
  // would wait for the writer to give up.
  ASSERT_TRUE(testing::eventually([&] { return !h.task("hk-st").steer.empty(); }));
  { auto runs = lock_runs(); }
  { auto store = lock_tasks(); }
  EXPECT_NE(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the registry or the store was held while the message was written";
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(answered.get(), "queued");
  EXPECT_EQ(h.task("hk-st").queued.size(), 1u);
  h.edit("hk-st", [](Task& t) { t.queued.clear(); });  // no second run with it
  lock_tasks()->stop_requests.insert("hk-st");
  stop_run(static_cast<pid_t>(*h.task("hk-st").pid));
  ASSERT_TRUE(h.ends("hk-st", {"stopped"}));
}

TEST(RunSteering, ATaskWithoutALiveInputQueuesTheMessage) {
  RunHome h;
  h.add("hk-n", "codex", "running");
  EXPECT_EQ(deliver_steer("hk-n", "later"), "queued");
  EXPECT_EQ(h.task("hk-n").queued, std::vector<std::string>{"later"});
  EXPECT_TRUE(h.task("hk-n").steer.empty());
  EXPECT_EQ(deliver_steer("hk-none", "x"), "queued");
  h.edit("hk-n", [](Task& t) { t.state = "done"; });
}

TEST(RunStop, TheLadderEndsAnAgentThatIgnoresInterruptAndTerminate) {
  RunHome h;
  RunHome::timings([](RunTimings& t) { t.stop_step = std::chrono::milliseconds(400); });
  h.add("hk-x", "claude", "done");
  h.script("ignore\nread\n" + kInit + "hang\n");
  ASSERT_TRUE(start_run("hk-x", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return testing::written_pid(h.rec / "claude-hang.pid").has_value(); }));
  pid_t hang = *testing::written_pid(h.rec / "claude-hang.pid");
  pid_t pid = static_cast<pid_t>(*h.task("hk-x").pid);
  lock_tasks()->stop_requests.insert("hk-x");
  auto asked = std::chrono::steady_clock::now();
  stop_run(pid);
  ASSERT_TRUE(h.ends("hk-x", {"stopped"}));
  auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_GE(took, 2 * run_timings().stop_step);
  EXPECT_EQ(h.task("hk-x").error, "Stopped by you");
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(hang) && ::kill(-pid, 0) != 0; }))
      << "nothing of the run is left";
  const std::string& log = h.log();
  auto term = log.find(fmt::format("tasks: pid {} still running, sending SIGTERM", pid));
  auto kill = log.find(fmt::format("tasks: pid {} still running, sending SIGKILL", pid));
  EXPECT_NE(term, std::string::npos);
  EXPECT_NE(kill, std::string::npos);
  EXPECT_LT(term, kill);
  EXPECT_NE(log.find("tasks: hk-x stopped (signal): Stopped by you"), std::string::npos);
}

TEST(RunStop, AnAgentThatEndsOnInterruptGetsNoMore) {
  RunHome h;
  h.add("hk-i", "claude", "done");
  h.edit("hk-i", [](Task& t) { t.queued = {"waits"}; });
  h.script("read\n" + kInit + "hang\n");
  ASSERT_TRUE(start_run("hk-i", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-i").session == "s-1"; }));
  // The interrupt goes once the agent waits on its long child: sent while the agent's shell is
  // still starting that child, the child could take it before its own start and live on.
  ASSERT_TRUE(testing::eventually([&] { return testing::written_pid(h.rec / "claude-hang.pid").has_value(); }));
  pid_t pid = static_cast<pid_t>(*h.task("hk-i").pid);
  lock_tasks()->stop_requests.insert("hk-i");
  stop_run(pid);
  // The ladder is carried out by the run's reader, which has ended with the run: nothing can
  // be sent after this point, so the log is complete.
  ASSERT_TRUE(h.ends("hk-i", {"stopped"}));
  EXPECT_EQ(h.log().find("still running, sending"), std::string::npos);
  EXPECT_EQ(h.task("hk-i").queued, std::vector<std::string>{"waits"}) << "a stopped run sends nothing queued";
  EXPECT_EQ(h.task("hk-i").runs, 1u);
  // A group that is not ours is never signalled.
  EXPECT_FALSE(signal_run_group(::getpgrp(), 0));
  EXPECT_FALSE(signal_run_group(1, 0));
}

TEST(RunIdle, TheWatchClosesTheInputOfARunWaitingTooLong) {
  const std::string background =
      "emit {\"type\":\"user\",\"tool_use_result\":{\"backgroundTaskId\":\"b1\"},\"message\":{\"content\":[{"
      "\"type\":\"tool_result\",\"tool_use_id\":\"t1\"}]}}\nemit {\"type\":\"result\",\"is_error\":false}\n";
  struct Row {
    std::string after_turn, reason;
  };
  std::vector<Row> rows = {
      {"", "nothing happened for 20 minutes while it waited on background work"},
      {"emit {\"type\":\"system\",\"subtype\":\"task_notification\",\"task_id\":\"b1\",\"status\":\"completed\"}\n",
       "its background work finished and it did not pick up again"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    RunHome h;
    // Only the limit the row is about is short, so a slow machine cannot make the other
    // one run out first.
    const bool busy = row.after_turn.empty();
    RunHome::timings([busy](RunTimings& t) {
      (busy ? t.busy_limit : t.quiet_limit) = std::chrono::milliseconds(300);
    });
    h.add("hk-w", "claude", "done");
    h.script("read\n" + kInit + background + row.after_turn + "readall\n");
    ASSERT_TRUE(start_run("hk-w", std::nullopt));
    ASSERT_TRUE(h.ends("hk-w", {"done"}));
    const std::string& log = h.log();
    EXPECT_NE(log.find("tasks: hk-w turn ended with 1 background tasks still running, keeping the session open for "
                       "them"),
              std::string::npos);
    EXPECT_NE(log.find("tasks: hk-w closing the session, " + row.reason), std::string::npos);
  }
}

TEST(RunIdle, TheWatchLeavesAnotherRunsInputAlone) {
  RunHome h;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto later = std::make_shared<RunInput>(fds[1]);
  auto own = std::make_shared<RunInput>(-1);
  {
    auto runs = lock_runs();
    (void)add_run(*runs, "hk-l", later);
  }
  auto activity = std::make_shared<RunActivity>();
  activity->last_activity -= std::chrono::hours(1);
  EXPECT_TRUE(idle_check("hk-l", activity, own)) << "the watch of an input that is not the run's own is over";
  {
    auto runs = lock_runs();
    EXPECT_EQ(take_run_stdin(*runs, "hk-l"), later);
  }
  EXPECT_TRUE(later->is_open());
  ::close(fds[0]);
}

TEST(RunReady, ReadinessAndTheAutomaticStart) {
  RunHome h;
  h.add("hk-a", "codex", "running");
  h.add("hk-b", "codex");
  h.add("hk-held", "codex");
  h.add("hk-f", "codex", "failed");
  h.add("hk-after-f", "codex");
  h.edit("hk-b", [](Task& t) { t.deps = {"hk-a", "hk-missing"}; });
  h.edit("hk-held", [](Task& t) { t.hold = true; });
  h.edit("hk-after-f", [](Task& t) { t.deps = {"hk-f"}; });
  {
    auto s = lock_tasks();
    EXPECT_FALSE(is_ready(*s, s->tasks[1]));
    s->tasks[0].state = "done";
    EXPECT_TRUE(is_ready(*s, s->tasks[1]));
    EXPECT_FALSE(is_ready(*s, s->tasks[2]));
    EXPECT_FALSE(is_ready(*s, s->tasks[4]));
    s->tasks[0].state = "queued";
    s->settings.auto_start = false;
  }
  h.script("readall\nemit {\"type\":\"thread.started\",\"thread_id\":\"t\"}\n");
  // With automatic start off, a run that ends "done" starts nothing else.
  ASSERT_TRUE(start_run("hk-a", std::nullopt));
  ASSERT_TRUE(h.ends("hk-a", {"done"}));
  EXPECT_EQ(h.task("hk-b").state, "queued");
  // Switched on, a dependency that finishes starts the task that waited on it.
  h.edit("hk-a", [](Task& t) { t.state = "queued"; });
  lock_tasks()->settings.auto_start = true;
  h.edit("hk-a", [](Task& t) { t.state = "done"; });
  h.edit("hk-a", [](Task& t) { t.state = "failed"; });
  ASSERT_TRUE(start_run("hk-a", std::nullopt));
  ASSERT_TRUE(h.ends("hk-a", {"done"}));
  ASSERT_TRUE(h.ends("hk-b", {"done"})) << h.task("hk-b").state;
  EXPECT_NE(h.log().find("tasks: hk-b unblocked, starting it"), std::string::npos);
  EXPECT_EQ(h.task("hk-held").state, "queued");
  EXPECT_EQ(h.task("hk-after-f").state, "queued");

  // While quitting nothing starts.
  h.edit("hk-held", [](Task& t) { t.hold = false; });
  lock_tasks()->quitting = true;
  start_ready_tasks();
  EXPECT_EQ(h.task("hk-held").state, "queued");
}

TEST(RunReady, CancelAndPhase) {
  RunHome h;
  h.add("hk-q", "codex");
  {
    auto s = lock_tasks();
    cancel_queued(*s, "hk-q");
    set_phase_work(*s, "hk-none");
    cancel_queued(*s, "hk-none");
  }
  EXPECT_EQ(h.task("hk-q").state, "stopped");
  EXPECT_EQ(h.task("hk-q").error, "Cancelled before it started");
}

}  // namespace
}  // namespace hk

namespace hk {
namespace {

TEST(RunQuit, ARunThatEndsWhileQuittingIsStoppedAndStartsNothing) {
  RunHome h;
  h.add("hk-z", "claude", "done");
  h.add("hk-next", "claude");
  h.edit("hk-z", [](Task& t) { t.queued = {"after"}; });
  h.script("read\n" + kInit + "hang\n");
  ASSERT_TRUE(start_run("hk-z", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-z").session == "s-1"; }));
  pid_t pid = static_cast<pid_t>(*h.task("hk-z").pid);
  lock_tasks()->quitting = true;
  // On a loaded machine the fake shell has been seen to outlive a SIGINT that came while it
  // started its sleeping child; what is checked here is how the ending is recorded, so the
  // signal is sent again while the run still lives.
  auto ended = [&] {
    Task t = h.task("hk-z");
    return !t.pid && t.state == "stopped";
  };
  for (int tries = 0; tries < 30 && !ended(); ++tries) {
    if (::kill(pid, 0) == 0) (void)signal_run_group(pid, SIGINT);
    (void)testing::eventually(ended, std::chrono::seconds(1));
  }
  ASSERT_TRUE(h.ends("hk-z", {"stopped"}));
  EXPECT_EQ(h.task("hk-z").error, "Harborkit was closed while this ran");
  EXPECT_EQ(h.task("hk-z").queued, std::vector<std::string>{"after"});
  EXPECT_EQ(h.task("hk-next").state, "queued");
  EXPECT_EQ(h.runs_of("claude").size(), 1u);
}

}  // namespace
}  // namespace hk
