#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <mutex>

#include "core/process.h"
#include "core/runtime.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::eventually;
using hk::testing::process_gone;
using hk::testing::TempHome;
using hk::testing::written_pid;

// What a child wrote, gathered from the reading thread and looked at from the test's.
struct Gathered {
  std::mutex mutex;  // guards the fields below
  std::string out, err;
  std::size_t out_bytes = 0, err_bytes = 0;
  bool keep = true;  // false: only count (tens of megabytes)
  ChildSinks sinks() {
    return ChildSinks{[this](std::string_view b) { add(out, out_bytes, b); },
                      [this](std::string_view b) { add(err, err_bytes, b); }};
  }
  void add(std::string& into, std::size_t& count, std::string_view bytes) {
    std::lock_guard lock(mutex);
    count += bytes.size();
    if (keep) into.append(bytes);
  }
  std::string out_now() {
    std::lock_guard lock(mutex);
    return out;
  }
};

struct Ended {
  ReadEnd end;
  int code = 0;
  int signal = 0;
};

// Reads the child on the blocking pool, so a read that never ends fails the test instead of
// hanging it.
std::future<Ended> read_in_background(Child child, Gathered& gathered, ReadOptions options) {
  auto promise = std::make_shared<std::promise<Ended>>();
  auto future = promise->get_future();
  auto shared = std::make_shared<Child>(std::move(child));
  spawn_blocking([shared, &gathered, options = std::move(options), promise] {
    Ended ended;
    ended.end = read_child(*shared, gathered.sinks(), options);
    ended.code = shared->wait();
    ended.signal = shared->end_signal();
    promise->set_value(ended);
  });
  return future;
}

Child start(const std::string& script, bool tracked = true) {
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", script};
  o.tracked = tracked;
  auto started = Child::start(o);
  EXPECT_TRUE(started) << (started ? "" : started.error().text);
  return std::move(*started);
}

TEST(ReadChild, EndsWithTheChildThoughAGrandchildKeepsThePipesOpen) {
  TempHome home;
  auto pidfile = home.root() / "grandchild.pid";
  Gathered gathered;
  auto done = read_in_background(
      start("echo before; sleep 300 & echo $! > " + pidfile.string() + "; echo after >&2; exit 4"), gathered, {});
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the reading waited for the grandchild";
  Ended ended = done.get();
  auto grandchild = written_pid(pidfile);
  ASSERT_TRUE(grandchild);
  EXPECT_FALSE(process_gone(*grandchild)) << "the grandchild belongs to the user and is left alone";
  ::kill(*grandchild, SIGKILL);
  EXPECT_TRUE(ended.end.exited);
  EXPECT_FALSE(ended.end.stopped);
  EXPECT_EQ(ended.code, 4);
  EXPECT_EQ(gathered.out, "before\n");
  EXPECT_EQ(gathered.err, "after\n");
}

TEST(ReadChild, FiftyMegabytesOnBothPipesAtOnce) {
  constexpr std::size_t kBytes = 50'000'000;
  Gathered gathered;
  gathered.keep = false;
  // Both writers run at once: a reader that served one pipe only would stall the other.
  auto done = read_in_background(start("head -c 50000000 /dev/zero | tr '\\0' o & "
                                       "head -c 50000000 /dev/zero | tr '\\0' e >&2; wait; exit 7"),
                                 gathered, {});
  ASSERT_EQ(done.wait_for(120s), std::future_status::ready);
  Ended ended = done.get();
  EXPECT_EQ(ended.code, 7);
  EXPECT_EQ(gathered.out_bytes, kBytes);
  EXPECT_EQ(gathered.err_bytes, kBytes);
}

TEST(ReadChild, AChildThatNeverEndsRunsUntilCancelledThenTheLadderEndsIt) {
  Gathered gathered;
  std::stop_source cancel;
  std::atomic<int> ticks{0};
  std::vector<int> escalations;
  ReadOptions options;
  options.stop = cancel.get_token();
  options.step = 200ms;
  options.tick = 20ms;
  options.on_tick = [&] { ticks.fetch_add(1); };
  options.on_escalate = [&](int sig) { escalations.push_back(sig); };
  // It ignores SIGTERM, so only the ladder's SIGKILL ends it.
  auto done = read_in_background(start("trap '' TERM; echo ready; while :; do sleep 0.05; done"), gathered, options);
  ASSERT_TRUE(eventually([&] { return gathered.out_now() == "ready\n" && ticks.load() >= 3; }));
  EXPECT_NE(done.wait_for(0s), std::future_status::ready) << "the reading ended while the child ran";
  cancel.request_stop();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the cancel did not end the child";
  Ended ended = done.get();
  EXPECT_TRUE(ended.end.stopped);
  EXPECT_FALSE(ended.end.timed_out);
  EXPECT_EQ(ended.code, -1);
  EXPECT_EQ(ended.signal, SIGKILL);
  EXPECT_EQ(escalations, std::vector<int>{SIGKILL});
}

// Between SIGTERM and SIGKILL a child gets its grace: one that tidies up on SIGTERM (here it
// writes a marker) does so and ends with its own code, whichever ladder stops it.
TEST(ReadChild, TheLadderGivesAChildItsGraceBetweenTerminateAndKill) {
  TempHome home;
  struct Case {
    const char* name;
    bool at_exit;  // stop_all_children instead of the reader's own stop
  };
  for (const Case& c : {Case{"a stop request", false}, Case{"the exit's stop of every child", true}}) {
    SCOPED_TRACE(c.name);
    auto marker = home.root() / (std::string(c.at_exit ? "exit" : "stop") + ".marker");
    Gathered gathered;
    std::stop_source stop;
    ReadOptions options;
    options.stop = stop.get_token();
    // The grace is long: a ladder that waits for the end gets there long before it.
    options.step = 10min;
    auto done = read_in_background(
        start("trap 'echo tidied > " + marker.string() + "; exit 0' TERM; echo ready; while :; do sleep 0.05; done"),
        gathered, options);
    ASSERT_TRUE(eventually([&] { return gathered.out_now() == "ready\n"; }));
    if (c.at_exit) {
      ChildrenStop stopped = stop_all_children(60s);
      reopen_children();
      EXPECT_EQ(stopped.killed, 0);
    } else {
      stop.request_stop();
    }
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the child did not end on SIGTERM";
    Ended ended = done.get();
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.end.stopped, !c.at_exit);
    EXPECT_EQ(hk::testing::read_text(marker), "tidied\n");
  }
}

// A stopped child's group goes with it: what it started in its group and that ignores SIGTERM
// is killed once the child has ended, whether SIGTERM ended the child or only SIGKILL did.
TEST(ReadChild, AStoppedChildsWholeGroupIsGoneAfterTheLadder) {
  TempHome home;
  struct Case {
    const char* name;
    const char* leader;  // how the child itself takes SIGTERM
    std::chrono::milliseconds step;  // SIGTERM to SIGKILL
  };
  // A child that ends on SIGTERM gets a grace so long that the ladder never reaches SIGKILL.
  const Case cases[] = {{"the child ends on SIGTERM", "", 10min},
                        {"the child ignores SIGTERM", "trap '' TERM; ", 200ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pidfile = home.root() / "grandchild.pid";
    std::filesystem::remove(pidfile);
    Gathered gathered;
    std::stop_source stop;
    ReadOptions options;
    options.stop = stop.get_token();
    options.step = c.step;
    auto done = read_in_background(start(std::string(c.leader) + "(trap '' TERM; exec sleep 300) & echo $! > " +
                                         pidfile.string() + "; echo ready; wait"),
                                   gathered, options);
    ASSERT_TRUE(eventually([&] { return gathered.out_now() == "ready\n"; }));
    auto grandchild = written_pid(pidfile);
    ASSERT_TRUE(grandchild);
    stop.request_stop();
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(done.get().end.stopped);
    EXPECT_TRUE(eventually([&] { return process_gone(*grandchild); })) << "the group outlived its stopped child";
  }
}

TEST(ReadChild, OutputThatIsNotUtf8PassesThroughAsBytes) {
  Gathered gathered;
  auto done = read_in_background(start("printf 'a\\377\\376\\000b\\200'; printf '\\303(' >&2"), gathered, {});
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get().code, 0);
  EXPECT_EQ(gathered.out, std::string("a\xff\xfe\0b\x80", 6));
  EXPECT_EQ(gathered.err, "\xc3(");
}

TEST(ReadChild, InputIsWrittenWhileTheOutputIsRead) {
  // cat echoes as it reads: with 4 MB each way, writing all input before reading would stall.
  std::string input(4 << 20, 'i');
  ProcessOptions o;
  o.argv = {"cat"};
  o.input = std::string();
  auto child = Child::start(o);
  ASSERT_TRUE(child);
  Gathered gathered;
  gathered.keep = false;
  ReadOptions options;
  options.input = input;
  auto done = read_in_background(std::move(*child), gathered, options);
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(gathered.out_bytes, input.size());
}

TEST(StopAllChildren, EndsTrackedChildrenThatIgnoreTerminateAndRefusesNewStarts) {
  TempHome home;
  Gathered gathered;
  auto stubborn = read_in_background(start("trap '' TERM INT; echo ready; while :; do sleep 0.05; done"), gathered, {});
  ASSERT_TRUE(eventually([&] { return gathered.out_now() == "ready\n"; }));
  // A desktop program the user opened is not the application's to stop.
  Child opened = start("exec sleep 300", false);
  ASSERT_GE(tracked_children(), 1);

  ChildrenStop stop = stop_all_children(300ms);
  EXPECT_GE(stop.terminated, 1);
  EXPECT_GE(stop.killed, 1);
  ASSERT_EQ(stubborn.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(stubborn.get().signal, SIGKILL);
  EXPECT_EQ(tracked_children(), 0);
  EXPECT_FALSE(process_gone(opened.pid()));

  ProcessOptions late;
  late.argv = {"true"};
  auto refused = run_process(late);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().err, ECANCELED);
  EXPECT_TRUE(children_closing().stop_requested());

  reopen_children();
  EXPECT_TRUE(run_process(late));
  opened.signal(SIGKILL);
  opened.wait();
}

}  // namespace
}  // namespace hk
