#include "core/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

#include "core/runtime.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::eventually;
using hk::testing::written_pid;

// Running, as opposed to gone or a zombie waiting for a reaper that may never come here.
bool alive(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// run_process on its own thread, so a run that never ends fails the test instead of hanging it.
struct BackgroundRun : hk::testing::InBackground<std::expected<ProcessResult, SpawnError>> {
  explicit BackgroundRun(ProcessOptions o) : InBackground([o = std::move(o)] { return run_process(o); }) {}
  auto wait() { return InBackground::wait(30s); }
};

TEST(RunProcess, DrainsBothPipesAndFeedsLargeInput) {
  std::string input(1 << 20, 'x');
  ProcessOptions o;
  // Echo stdin to stdout while writing a lot to stderr: neither pipe may stall the other.
  o.argv = {"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; cat; exit 3"};
  o.input = input;
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), input.size());
  EXPECT_EQ(r->err.size(), 300000u);
  EXPECT_EQ(r->code, 3);
  EXPECT_FALSE(r->timed_out);
}

TEST(RunProcess, OutputPastTheKeepLimitIsReadAndDropped) {
  ProcessOptions o;
  // 5 MB that the child must be able to write whole (it exits 4 only after all of it).
  o.argv = {"/bin/sh", "-c", "head -c 5000000 /dev/zero | tr '\\0' k; echo done >&2; exit 4"};
  o.keep_out = 1000;
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, std::string(1000, 'k'));
  EXPECT_TRUE(r->out_cut);
  EXPECT_EQ(r->err, "done\n");
  EXPECT_EQ(r->code, 4);

  o.keep_out = 5'000'000;
  auto whole = run_process(o);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->out.size(), 5'000'000u);
  EXPECT_FALSE(whole->out_cut);
}

TEST(RunProcess, EnvironmentEditsAndWorkingFolder) {
  TempHome home;
  ProcessOptions o;
  o.argv = {"sh", "-c", "pwd; echo \"$HK_ADDED\"; echo \"${HK_REMOVED-unset}\""};
  o.cwd = home.root();
  o.env = {{"HK_ADDED", "yes"}, {"HK_REMOVED", std::nullopt}};
  home.set_env("HK_REMOVED", "present");
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, home.root().string() + "\nyes\nunset\n");
}

TEST(RunProcess, MissingProgramIsASpawnError) {
  ProcessOptions o;
  o.argv = {"hk-no-such-program"};
  auto r = run_process(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, ENOENT);
}

TEST(RunProcess, TheLimitEndsTheWholeGroupAndNothingOutlivesIt) {
  TempHome home;
  auto pidfile = home.root() / "child.pid";
  // The shell ignores SIGTERM and leaves a grandchild that ignores it too. On a loaded machine
  // the limit may come before the shell wrote the pid: then the run is tried with a longer one.
  std::optional<pid_t> grandchild;
  for (auto limit = 200ms; !grandchild && limit <= 20s; limit *= 2) {
    std::filesystem::remove(pidfile);
    ProcessOptions o;
    o.argv = {"/bin/sh", "-c", "trap '' TERM; (trap '' TERM; sleep 30) & echo $! > " + pidfile.string() + "; wait"};
    o.limit = limit;
    o.grace = 200ms;
    auto r = run_process(o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->stopped);
    EXPECT_EQ(r->code, -1);
    grandchild = written_pid(pidfile);
  }
  ASSERT_TRUE(grandchild) << "the script never wrote its pid";
  EXPECT_TRUE(eventually([&] { return !alive(*grandchild); })) << "process " << *grandchild << " outlived the limit";
}

TEST(RunProcess, EndsWithTheProgramThoughABackgroundChildKeepsThePipesOpen) {
  TempHome home;
  auto pidfile = home.root() / "background.pid";
  ProcessOptions o;
  // `app &` in a script: the background child inherits both pipes and outlives the script.
  o.argv = {"/bin/sh", "-c", "echo before; sleep 300 & echo $! > " + pidfile.string() + "; echo after >&2; exit 4"};
  BackgroundRun run(o);
  auto r = run.wait();
  auto background = written_pid(pidfile);
  ASSERT_TRUE(background);
  ASSERT_TRUE(r.has_value()) << "the run waited for the background child";
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->out, "before\n");
  EXPECT_EQ((*r)->err, "after\n");
  EXPECT_EQ((*r)->code, 4);
  EXPECT_FALSE((*r)->timed_out);
  // The background child is the user's: the end of the script does not end it.
  EXPECT_TRUE(alive(*background));
  ::kill(*background, SIGKILL);
}

TEST(RunProcess, AStopRequestEndsTheWholeGroupAndAStoppedTokenStartsNothing) {
  TempHome home;
  auto pidfile = home.root() / "child.pid";
  std::stop_source stop;
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "trap '' TERM; (trap '' TERM; sleep 300) & echo $! > " + pidfile.string() + "; wait"};
  o.grace = 200ms;
  o.stop = stop.get_token();
  BackgroundRun run(o);
  std::optional<pid_t> grandchild;
  ASSERT_TRUE(eventually([&] { return (grandchild = written_pid(pidfile)).has_value(); }));
  stop.request_stop();
  auto r = run.wait();
  ASSERT_TRUE(r.has_value()) << "the stop request did not end the run";
  ASSERT_TRUE(*r);
  EXPECT_TRUE((*r)->stopped);
  EXPECT_FALSE((*r)->timed_out);
  EXPECT_EQ((*r)->code, -1);
  EXPECT_TRUE(eventually([&] { return !alive(*grandchild); })) << "process " << *grandchild << " outlived the stop";

  auto marker = home.root() / "started";
  o.argv = {"/bin/sh", "-c", "touch " + marker.string()};
  auto again = run_process(o);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->stopped);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(RunProcess, ChildrenGetSigpipeBackAtItsDefault) {
  ignore_sigpipe();
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "yes | head -c 1 >/dev/null; echo ${PIPESTATUS:-done}"};
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);  // `yes` died of SIGPIPE instead of spinning on write errors
}

// A child that answers each line it reads with one line, some written in two pieces.
constexpr const char* kAnswerer =
    "while read -r q; do case $q in piece) printf 'fir'; sleep 0.01; printf 'st\\n';; quiet) ;;"
    " end) exit 0;; *) echo \"got $q\";; esac; done";

Child start_answerer(bool with_input = true) {
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", kAnswerer};
  if (with_input) o.input = std::string();
  auto started = Child::start(o);
  EXPECT_TRUE(started);
  return std::move(*started);
}

void finish(Child& child) {
  ReadOptions reading;
  reading.limit = 10s;
  reading.ladder = {SIGKILL};
  (void)read_child(child, ChildSinks{}, reading);
  child.wait();
}

TEST(ChildLines, AnswersLineByLineUntilAnAnswerFails) {
  struct Case {
    std::string question;
    std::optional<std::string> answer;
    std::chrono::milliseconds patience;
  };
  // Once an answer has failed no question is asked any more, even of a child that could answer.
  std::vector<std::vector<Case>> talks = {
      {{"one\n", "got one", 30s}, {"piece\n", "first", 30s}, {"two\n", "got two", 30s}},
      {{"quiet\n", std::nullopt, 50ms}, {"three\n", std::nullopt, 30s}},
      {{"end\n", std::nullopt, 30s}, {"four\n", std::nullopt, 30s}},
  };
  for (const auto& talk : talks) {
    Child child = start_answerer();
    ChildLines lines(child);
    for (const auto& c : talk) {
      EXPECT_EQ(lines.ask(c.question, c.patience), c.answer) << c.question;
      EXPECT_EQ(lines.alive(), c.answer.has_value()) << c.question;
    }
    finish(child);
  }
}

TEST(ChildLines, AChildWithoutAnInputPipeAnswersNothing) {
  Child child = start_answerer(false);
  ChildLines lines(child);
  EXPECT_EQ(lines.ask("one\n", 30s), std::nullopt);
  EXPECT_FALSE(lines.alive());
  finish(child);
}

TEST(BlockingPool, StartsAThreadWhenNoneIsIdle) {
  // Shared with the jobs, which may still look at it after the test has ended.
  struct Shared {
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
  };
  auto shared = std::make_shared<Shared>();
  for (int i = 0; i < 6; ++i) {
    spawn_blocking([shared] {
      ++shared->started;
      while (!shared->release) std::this_thread::sleep_for(1ms);
    });
  }
  EXPECT_TRUE(eventually([&] { return shared->started == 6; }));  // six jobs that block all run at once
  EXPECT_EQ(shared->started, 6);
  shared->release = true;
}

}  // namespace
}  // namespace hk
