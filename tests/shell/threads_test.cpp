// The threads of the application, counted in /proc: at idle, under a burst of git calls, and
// after a quit has stopped every service.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "config/prepare.h"
#include "core/runtime.h"
#include "platform/single_instance.h"
#include "sessions/sessions_watcher.h"
#include "shell/exit.h"
#include "shell/quit_signals.h"
#include "support/app_process.h"
#include "support/temp_home.h"
#include "support/waiting.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kDeadline = 60s;

using hk::testing::eventually;

// ThreadSanitizer starts a helper thread of its own with the first thread a process makes;
// it carries the process's name, like the main thread.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif

// The names of a process's threads (the main thread included), by name with their counts.
std::map<std::string, int> thread_names(const std::string& proc) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc + "/task", ec)) {
    std::string name = hk::testing::read_text(entry.path() / "comm");
    if (name.ends_with('\n')) name.pop_back();
    ++names[name];
  }
  return names;
}

int total(const std::map<std::string, int>& names) {
  int n = 0;
  for (const auto& [name, count] : names) n += count;
  return n;
}

std::string shown(const std::map<std::string, int>& names) {
  std::string out;
  for (const auto& [name, count] : names) out += fmt::format("{}×{} ", name, count);
  return out;
}

std::string log_text() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return hk::testing::read_text(fs::path(runtime ? runtime : "") / "harborkit-zuzo.log");
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    home.set_env("DISPLAY", std::nullopt);
    home.set_env("WAYLAND_DISPLAY", std::nullopt);
  }
  hk::testing::TempHome home;
};

// The real binary in browser mode: at idle each service has its one thread; twenty git
// statuses at once on a big repository grow the process by no more than the pool's cap; the
// quit ends with its time in the log.
TEST_F(Threads, TheApplicationKeepsItsThreadsWithinThePoolsBound) {
  // A Claude Code history, so the sessions watcher has something to watch.
  hk::testing::write_text(home.home() / ".claude/projects/-tmp-x/s1.jsonl",
                          R"({"type":"user","cwd":"/tmp","message":{"role":"user","content":"hi"}})" "\n");
  fs::path repo = home.root() / "big";
  fs::create_directories(repo);
  hk::testing::sh(repo,
                  "git init -q && for d in $(seq 1 50); do mkdir d$d; for f in $(seq 1 100); do echo $f > d$d/f$f; done; "
                  "done && git add -A && git -c user.name=t -c user.email=t@t commit -qm first && "
                  "for d in $(seq 1 50); do echo x >> d$d/f1; echo new > d$d/n; done");

  hk::testing::AppProcess app;
  const std::string proc = fmt::format("/proc/{}", app.pid());
  // Idle: the set-up's pool work is done and every service is up.
  ASSERT_TRUE(eventually([&] { return log_text().find("sessions: ") != std::string::npos; })) << log_text();
  std::map<std::string, int> idle;
  ASSERT_TRUE(eventually([&] {
    auto before = thread_names(proc);
    std::this_thread::sleep_for(300ms);
    idle = thread_names(proc);
    return before == idle;
  }));
  for (const char* service : {"hk-sessions", "hk-config", "hk-signals", "hk-instance"}) {
    SCOPED_TRACE(service);
    EXPECT_EQ(idle[service], 1) << shown(idle);
  }
  EXPECT_LE(idle["hk-pool"], kQuickLaneThreads) << shown(idle);

  std::atomic<bool> calling{true};
  std::atomic<int> most{0};
  auto watcher = std::async(std::launch::async, [&] {
    while (calling) {
      most = std::max(most.load(), total(thread_names(proc)));
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<std::future<Json>> calls;
  for (int i = 0; i < 20; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return app.invoke("git_status", Json{{"cwd", repo.string()}}); }));
  }
  for (auto& call : calls) {
    Json answer = call.get();
    EXPECT_EQ(answer["ok"], true) << answer.dump().substr(0, 300);
  }
  calling = false;
  watcher.get();
  int idle_others = total(idle) - idle["hk-pool"];
  EXPECT_LE(most.load(), idle_others + kQuickLaneThreads + kLongLaneThreads)
      << "idle: " << shown(idle) << " now: " << shown(thread_names(proc));

  EXPECT_EQ(app.stop(SIGTERM, kDeadline), 0);
  EXPECT_NE(log_text().find("quit finished in "), std::string::npos) << log_text();
}

// In this process: the watchers, the signal taker, the single-instance listener and pool work
// are all running; the quit's last step leaves the main thread alone.
TEST_F(Threads, AQuitStopsEveryServiceAndLeavesOnlyTheMainThread) {
  ASSERT_EQ(drain_blocking_pool(kDeadline), 0);
  ASSERT_LE(total(thread_names("/proc/self")), 1 + kSanitizerThreads) << shown(thread_names("/proc/self"));
  // The watcher's thread is what counts here; its first look at the file never comes.
  start_config_watcher(std::chrono::hours(1));
  start_sessions_watcher(home.home());
  watch_quit_signals();
  (void)claim_single_instance(home.root() / "instance.sock", [] { return std::string("here"); });
  std::atomic<int> ran{0};
  run_all({[&] { ++ran; }, [&] { ++ran; }, [&] { ++ran; }});
  for (int i = 0; i < 5; ++i) spawn_blocking([&] { ++ran; });
  ASSERT_TRUE(eventually([&] { return ran.load() == 8; }));
  auto running = thread_names("/proc/self");
  for (const char* service : {"hk-sessions", "hk-config", "hk-signals", "hk-instance"}) {
    SCOPED_TRACE(service);
    EXPECT_EQ(running[service], 1) << shown(running);
  }
  hk::testing::capture_log();
  (void)leave_application();
  QuitEnd end = finish_quit(kDeadline);
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(end.busy_threads, 0);
  EXPECT_GE(end.services, 2);  // the signal taker and the listener; the watchers went before
  EXPECT_NE(log.find("quit finished in "), std::string::npos) << log;
  EXPECT_EQ(total(thread_names("/proc/self")), 1 + kSanitizerThreads) << shown(thread_names("/proc/self"));
}

}  // namespace
}  // namespace hk
