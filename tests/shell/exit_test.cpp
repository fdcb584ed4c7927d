/*
 * Checks how the application quits: which process groups are signalled and in what order, what
 * happens to running tasks and menu scripts, and when the host's loop is told to end. Real shell
 * children stand in for the runs, while a fake host records the exit code. A quit leaves marks on
 * process-wide state, so the tests that quit through the fake host reset the quit state and detach
 * the host before they return. Log capture is restarted after the task store is restored, which
 * keeps the restore's own lines out of the text being compared.
 */
#include "shell/exit.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/process.h"
#include "core/runtime.h"
#include "http/http_client.h"
#include "platform/testing/fake_host.h"
#include "programs/menu_runs.h"
#include "shell/dispatcher.h"
#include "support/temp_home.h"
#include "support/waiting.h"
#include "tasks/run_control.h"
#include "tasks/run_start.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"
#include "support/log_capture.h"

namespace hk {
namespace {

// A program in its own process group, reaped by a thread of its own as soon as it ends (a
// run's reader thread does that in the application), so a gone group really is gone.
class GroupChild {
 public:
  explicit GroupChild(const std::string& script) {
    ProcessOptions options;
    options.argv = {"sh", "-c", script};
    // With its own group the child's pid is also the group's id, which is what stop_process_groups
    // and the kill in the destructor rely on.
    options.own_group = true;
    auto started = Child::start(options);
    if (!started) throw std::runtime_error(started.error().text);
    pid_ = started->pid();
    // Wait until the script says its signal handling is in place; a script that never says
    // so fails the test instead of stalling it.
    std::string seen;
    char buffer[64];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Output is collected across reads, since "ready" may arrive in pieces. Each poll lasts at
    // most 100 ms, so a silent script still meets the 60 s deadline.
    while (seen.find("ready") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd fd{started->out_fd(), POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      ssize_t n = ::read(started->out_fd(), buffer, sizeof buffer);
      // The output ended, so "ready" can no longer come; the check below decides whether it was
      // already seen.
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    if (seen.find("ready") == std::string::npos) {
      // A constructor that throws gets no destructor call, so the child is killed and reaped here.
      started->signal(SIGKILL);
      started->wait();
      throw std::runtime_error("the script never said it was ready: " + seen);
    }
    // The thread takes over the child but writes its exit code through this, so the object must
    // stay where it is until the join. The pid was saved earlier because started is moved from
    // here.
    reaper_ = std::thread([child = std::move(*started), this]() mutable { code_ = child.wait(); });
  }
  ~GroupChild() {
    // Joinable means finish() was not called. After finish() the child is reaped and its pid may
    // belong to another process, so no signal is sent then. Without the join, destroying a running
    // std::thread would terminate the test program.
    if (reaper_.joinable()) {
      ::kill(-pid_, SIGKILL);
      reaper_.join();
    }
  }
  pid_t pid() const { return pid_; }
  /// Waits for the reaper: the exit code, -1 when a signal ended it.
  int finish() {
    // The join makes code_ safe to read, and it can be done once only: a second finish() would
    // throw.
    reaper_.join();
    return code_;
  }

 private:
  pid_t pid_ = -1;
  int code_ = 0;
  std::thread reaper_;
};

// exec replaces the shell, so the group holds just a sleep, which SIGINT ends.
const char* kDiesOnInterrupt = "echo ready; exec sleep 30";
// An ignored signal stays ignored in the sleeps the loop starts, so SIGINT leaves the whole group
// running. SIGTERM is not trapped and still ends it.
const char* kIgnoresInterrupt = "trap '' INT; echo ready; while :; do sleep 0.05; done";

TEST(Exit, ARequestWithoutACodeIsRefused) {
  // Only a missing code is refused; 0 is a code like any other.
  EXPECT_FALSE(on_exit_requested(std::nullopt));
  EXPECT_TRUE(on_exit_requested(0));
  EXPECT_TRUE(on_exit_requested(3));
}

TEST(Exit, AGroupThatIgnoresTheInterruptGetsTerminatedAfterTheDeadline) {
  GroupChild dies(kDiesOnInterrupt);
  GroupChild stays(kIgnoresInterrupt);
  GroupStop stop = stop_process_groups({dies.pid(), stays.pid()});
  EXPECT_EQ(stop.interrupted, (std::vector<pid_t>{dies.pid(), stays.pid()}));
  EXPECT_EQ(stop.terminated, std::vector<pid_t>{stays.pid()});
  // One group that outlives the interrupt is enough to use up the wait, even though the other left
  // at once.
  EXPECT_FALSE(stop.all_gone_early);
  EXPECT_EQ(dies.finish(), -1);
  EXPECT_EQ(stays.finish(), -1);
}

TEST(Exit, GroupsThatAllStopEndTheWaitEarly) {
  GroupChild a(kDiesOnInterrupt);
  GroupChild b(kDiesOnInterrupt);
  GroupStop stop = stop_process_groups({a.pid(), b.pid()});
  EXPECT_TRUE(stop.all_gone_early);
  EXPECT_TRUE(stop.terminated.empty());
  EXPECT_EQ(a.finish(), -1);
  EXPECT_EQ(b.finish(), -1);
}

TEST(Exit, PidOneAndOurOwnGroupAreNeverSignalled) {
  // As the target of kill(-pid), 1 would mean every process the caller may signal, 0 the caller's
  // own group, and -4 the single process 4.
  GroupStop stop = stop_process_groups({1, 0, -4, ::getpgrp()});
  EXPECT_TRUE(stop.interrupted.empty());
  EXPECT_TRUE(stop.terminated.empty());
}

TEST(Exit, QuittingStopsTheLiveRunsOfTheTaskStore) {
  hk::testing::TempHome home;
  hk::testing::capture_log();
  restore_task_store(home.root() / "s", home.home());
  (void)hk::testing::captured_log();
  GroupChild dies(kDiesOnInterrupt);
  GroupChild stays(kIgnoresInterrupt);
  {
    // The lock ends with this block, before stop_live_runs goes through the same store.
    auto store = lock_tasks();
    Task a, b, c, d;
    a.id = "a";
    a.pid = static_cast<std::uint32_t>(dies.pid());
    b.id = "b";  // no live run
    c.id = "c";
    c.pid = static_cast<std::uint32_t>(stays.pid());
    d.id = "d";
    d.pid = static_cast<std::uint32_t>(::getpgrp());  // never ours to signal
    store->tasks = {a, b, c, d};
  }
  hk::testing::capture_log();
  GroupStop stop = stop_live_runs();
  std::string log = hk::testing::captured_log();
  // Two of the four tasks count: b has no pid, and d carries the test's own group.
  EXPECT_NE(log.find("[harborkit] tasks: stopping 2 running tasks before quitting\n"), std::string::npos) << log;
  EXPECT_EQ(stop.interrupted, (std::vector<pid_t>{dies.pid(), stays.pid()}));
  EXPECT_EQ(stop.terminated, std::vector<pid_t>{stays.pid()});
  EXPECT_TRUE(lock_tasks()->quitting);
  EXPECT_EQ(dies.finish(), -1);
  EXPECT_EQ(stays.finish(), -1);
}

TEST(Exit, LeavingStopsARunningMenuScriptAndItsChildren) {
  hk::testing::TempHome home;
  home.set_env("SHELL", "/bin/sh");
  hk::testing::capture_log();
  restore_task_store(home.root() / "s", home.home());
  (void)hk::testing::captured_log();
  auto pidfile = home.root() / "child.pid";
  // run_script does not return until the script ends, so it runs on another thread while the test
  // quits.
  auto script = std::async(std::launch::async, [&] {
    // Both the script and its background child ignore SIGTERM, so that signal alone ends neither.
    // The child's pid goes to the file, and the final wait keeps the script running beside it.
    return run_script("trap '' TERM; (trap '' TERM; sleep 300) & echo $! > '" + pidfile.string() + "'; wait");
  });
  std::optional<pid_t> written;
  (void)hk::testing::eventually([&] { return (written = hk::testing::written_pid(pidfile)).has_value(); },
                                std::chrono::seconds(30));
  ASSERT_TRUE(written) << "the script never started";
  const pid_t child = *written;
  hk::testing::capture_log();
  (void)leave_application();
  // The exit refuses new programs and network requests; the tests after this one use both.
  reopen_children();
  reopen_http_requests();
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("[harborkit] menu: stopping 1 running scripts before quitting\n"), std::string::npos) << log;
  // Checked before get(), which would block without limit if the script were still running.
  ASSERT_EQ(script.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the script outlived the exit";
  EXPECT_EQ(script.get().error(), "Harborkit Voza is quitting.");
  // Gone, or a zombie waiting for its new parent to reap it.
  auto gone = [&] {
    // In this file the state letter follows the command name in parentheses, as in "123 (sh) Z 1".
    // Empty text means the process no longer exists.
    std::string stat = hk::testing::read_text("/proc/" + std::to_string(child) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  };
  EXPECT_TRUE(hk::testing::eventually(gone, std::chrono::seconds(30))) << "the script's child outlived the exit";
}

TEST(Exit, QuittingWithoutLiveRunsLogsNothing) {
  hk::testing::TempHome home;
  hk::testing::capture_log();
  restore_task_store(home.root() / "s", home.home());
  (void)hk::testing::captured_log();
  hk::testing::capture_log();
  GroupStop stop = stop_live_runs();
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(log, "");
  EXPECT_TRUE(stop.interrupted.empty());
  // The store is marked as quitting even when there was nothing to stop.
  EXPECT_TRUE(lock_tasks()->quitting);
}

TEST(Exit, AQuitLogsItsCauseOnceStopsTakingCallsThenEndsTheLoop) {
  hk::testing::FakeHost fake;
  set_host(&fake);
  // A quit begun by an earlier test would otherwise turn the first request here into a repeated
  // one.
  reset_quit_state();
  hk::testing::capture_log();
  quit_application("the tray menu's Quit");
  quit_application("Terminated");  // a second request while the first is under way
  (void)hk::testing::eventually([&] { return fake.exit_code().has_value(); });
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(fake.exit_code(), 0);
  // Compares the whole log, so a line for the second request would fail the test.
  EXPECT_EQ(log, "[harborkit] quitting on the tray menu's Quit\n");
  std::optional<CommandResult> answer;
  // The refusal is given before accept_call returns, so the answer can be read right after it.
  accept_call(CommandCall{"canvas_shown", Json::object(), "main", [&](CommandResult r) { answer = r; }});
  EXPECT_EQ(answer, CommandResult(std::unexpected(std::string(kQuittingText))));
  set_host(nullptr);
  reset_quit_state();
}

// The seconds a quit gives the calls in flight start no run: a task whose turn comes then (its
// dependency ended, automatic start is on) stays queued for the next launch.
TEST(Exit, ATaskWhoseTurnComesWhileTheQuitWaitsForCallsStaysQueued) {
  hk::testing::TempHome home;
  hk::testing::capture_log();
  restore_task_store(home.root() / "s", home.home());
  (void)hk::testing::captured_log();
  {
    auto store = lock_tasks();
    store->settings.auto_start = true;
    // Queued, with no dependency set and automatic start on, so apart from the quit nothing set
    // here holds it back.
    Task ready;
    ready.id = "hk-1";
    ready.agent = "claude";
    ready.cwd = home.root().string();
    ready.project = home.root().string();
    ready.state = "queued";
    store->tasks = {ready};
  }
  hk::testing::FakeHost fake;
  set_host(&fake);
  reset_quit_state();
  hk::testing::capture_log();
  quit_application("the tray menu's Quit");
  start_ready_tasks();
  // Tries the direct start as well as the automatic one above; both have to respect the quit.
  auto again = start_run("hk-1", std::nullopt);
  (void)hk::testing::eventually([&] { return fake.exit_code().has_value(); });
  (void)hk::testing::captured_log();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Harborkit is quitting");
  {
    auto store = lock_tasks();
    ASSERT_EQ(store->tasks.size(), 1u);
    EXPECT_EQ(store->tasks[0].state, "queued");
    // No pid and no error means the refused start left no trace on the task.
    EXPECT_FALSE(store->tasks[0].pid);
    EXPECT_FALSE(store->tasks[0].error);
  }
  set_host(nullptr);
  reset_quit_state();
}

// A pool whose lanes are full and queued up never holds the quit back: the quit's wait for
// the calls in flight is no pool job.
TEST(Exit, AQuitEndsTheLoopWhileThePoolIsFullAndQueued) {
  hk::testing::FakeHost fake;
  set_host(&fake);
  reset_quit_state();
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  // Twenty more jobs than quick threads, so the lane is full and has a queue behind it.
  const int jobs = kQuickLaneThreads + 20;
  for (int i = 0; i < jobs; ++i) {
    spawn_blocking([&] {
      ++started;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++ended;
    });
  }
  (void)hk::testing::eventually([&] { return started >= kQuickLaneThreads; });
  hk::testing::capture_log();
  // The calls in flight get only 100 ms here, which keeps the test short; the blocked jobs are not
  // released until the quit has been checked.
  quit_application("Terminated", std::chrono::milliseconds(100));
  (void)hk::testing::eventually([&] { return fake.exit_code().has_value(); }, std::chrono::seconds(20));
  (void)hk::testing::captured_log();
  EXPECT_EQ(fake.exit_code(), 0) << "the quit waited behind the pool's queue";
  release = true;
  // The jobs refer to this test's locals, so it has to see them end before it returns.
  EXPECT_TRUE(hk::testing::eventually([&] { return ended == jobs; }));
  EXPECT_EQ(ended, jobs);
  set_host(nullptr);
  reset_quit_state();
}

}  // namespace
}  // namespace hk
