#include "core/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "core/runtime.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::read_text;
using hk::testing::TempHome;

// Running, as opposed to gone or a zombie waiting for a reaper that may never come here.
bool alive(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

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
  ProcessOptions o;
  // The shell ignores SIGTERM and leaves a grandchild that ignores it too.
  o.argv = {"/bin/sh", "-c", "trap '' TERM; (trap '' TERM; sleep 30) & echo $! > " + pidfile.string() + "; wait"};
  o.limit = 200ms;
  o.grace = 200ms;
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->code, -1);
  pid_t grandchild = std::stoi(read_text(pidfile));
  for (int i = 0; i < 100 && alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive(grandchild));
}

TEST(RunProcess, ChildrenGetSigpipeBackAtItsDefault) {
  ignore_sigpipe();
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "yes | head -c 1 >/dev/null; echo ${PIPESTATUS:-done}"};
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);  // `yes` died of SIGPIPE instead of spinning on write errors
}

TEST(BlockingPool, StartsAThreadWhenNoneIsIdle) {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  for (int i = 0; i < 6; ++i) {
    spawn_blocking([&] {
      ++started;
      while (!release) std::this_thread::sleep_for(1ms);
    });
  }
  for (int i = 0; i < 500 && started < 6; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(started, 6);  // six jobs that block all run at once
  release = true;
}

}  // namespace
}  // namespace hk
