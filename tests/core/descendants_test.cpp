#include "core/descendants.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/process.h"
#include "support/temp_home.h"
#include "support/waiting.h"

extern char** environ;

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::eventually;
using hk::testing::process_gone;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::written_pid;

// The field of /proc/<pid>/stat after the state: the parent's pid; 0 when the process is gone.
pid_t parent_of(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  return static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
}

bool reaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

// The test process stands in for the application: orphans of its descendants come back to it.
class Descendants : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L), 0); }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0L, 0L, 0L, 0L); }

  // Runs a script through core/process to its end.
  void run(const std::string& script) {
    ProcessOptions o;
    o.argv = {"/bin/sh", "-c", script};
    auto r = run_process(o);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->code, 0) << r->err;
  }
  TempHome home;
};

// A program an agent started with setsid, whose parent then ended, comes back here; at quit it
// is stopped although it ignores SIGTERM, and reaped. What the user opened stays, together with
// what it left behind in its group.
TEST_F(Descendants, AnOrphanThatLeftItsGroupIsStoppedAndTheUsersProgramsStay) {
  auto daemon_file = home.root() / "daemon.pid";
  run("(setsid sh -c 'trap \"\" TERM INT HUP; echo $$ > " + daemon_file.string() + "; exec sleep 300' &)");
  std::optional<pid_t> daemon;
  ASSERT_TRUE(eventually([&] { return (daemon = written_pid(daemon_file)).has_value(); }));
  ASSERT_TRUE(eventually([&] { return parent_of(*daemon) == ::getpid(); })) << "the orphan did not come back here";

  auto left_file = home.root() / "left.pid";
  ProcessOptions opened;
  opened.argv = {"/bin/sh", "-c", "(sleep 300 & echo $! > " + left_file.string() + "); exec sleep 300"};
  opened.tracked = false;
  auto users = Child::start(opened);
  ASSERT_TRUE(users);
  std::optional<pid_t> left;
  ASSERT_TRUE(eventually([&] { return (left = written_pid(left_file)).has_value(); }));
  ASSERT_TRUE(eventually([&] { return parent_of(*left) == ::getpid(); }));

  std::vector<pid_t> strays = stray_descendants();
  EXPECT_EQ(strays, std::vector<pid_t>{*daemon});

  DescendantsStop stop = stop_descendants(300ms);
  EXPECT_EQ(stop.terminated, 1);
  EXPECT_EQ(stop.killed, 1);
  EXPECT_TRUE(eventually([&] { return reaped(*daemon); })) << "the orphan outlived the stop or was left a zombie";
  EXPECT_FALSE(process_gone(users->pid()));
  EXPECT_FALSE(process_gone(*left));

  users->signal(SIGKILL);
  (void)users->wait();
  ::kill(*left, SIGKILL);
  ::waitpid(*left, nullptr, 0);
}

// The reaper takes the end of an orphan that came back here, and never the end of a child that
// core/process or another library started and waits for.
TEST_F(Descendants, OnlyOrphansAreReapedAndEveryOtherChildKeepsItsStatus) {
  auto orphan_file = home.root() / "orphan.pid";
  run("(setsid sh -c 'echo $$ > " + orphan_file.string() + "; exit 5' &)");
  std::optional<pid_t> orphan;
  ASSERT_TRUE(eventually([&] { return (orphan = written_pid(orphan_file)).has_value(); }));
  // It ends as a zombie of this process, which nobody but the reaper takes.
  ASSERT_TRUE(eventually([&] { return parent_of(*orphan) == ::getpid() && process_gone(*orphan); }));

  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "exit 7"};
  auto ours = Child::start(o);
  ASSERT_TRUE(ours);
  ASSERT_TRUE(eventually([&] { return ours->exited(); }));

  // A library's child in our own group, as GLib starts them.
  pid_t foreign = -1;
  char sh[] = "/bin/sh", c[] = "-c", code[] = "exit 9";
  char* argv[] = {sh, c, code, nullptr};
  ASSERT_EQ(::posix_spawn(&foreign, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(eventually([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(foreign), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == foreign;
  }));

  EXPECT_GE(reap_orphans(), 1);
  EXPECT_TRUE(reaped(*orphan));
  EXPECT_EQ(ours->wait(), 7);
  int status = 0;
  ASSERT_EQ(::waitpid(foreign, &status, WNOHANG), foreign) << "the library's child was reaped under it";
  EXPECT_EQ(WEXITSTATUS(status), 9);
}

// A round in which every child still runs reaps nothing and takes no status from anyone; the
// child's own end is still there for its waiter afterwards.
TEST_F(Descendants, ARoundWithEveryChildRunningReapsNothing) {
  pid_t running = -1;
  char sh[] = "/bin/sh", c[] = "-c", code[] = "read line; exit 4";
  char* argv[] = {sh, c, code, nullptr};
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  ASSERT_EQ(::posix_spawn(&running, "/bin/sh", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);

  EXPECT_EQ(reap_orphans(), 0);
  EXPECT_EQ(reap_orphans(), 0);
  EXPECT_EQ(::kill(running, 0), 0) << "the running child is still there";

  ASSERT_EQ(::write(input[1], "go\n", 3), 3);
  ::close(input[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(running, &status, 0), running);
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

}  // namespace
}  // namespace hk
