#include "shell/quit_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "core/process.h"
#include "shell/dispatcher.h"
#include "support/app_process.h"
#include "support/raw_http_server.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

using namespace std::chrono_literals;

// Everything the test waits for gets a generous deadline: a loaded machine under sanitizers
// is slow, and a hang must end in a failure instead of a stuck suite.
constexpr auto kDeadline = 60s;

// The log file of the application started in this test's home (its runtime folder).
std::string log_text() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return hk::testing::read_text(std::filesystem::path(runtime ? runtime : "") / "harborkit-zuzo.log");
}

// The threads of a process other than its main thread, in the order the kernel lists them
// (the oldest first).
std::vector<pid_t> other_threads(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    if (tid != pid) out.push_back(tid);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class QuitSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    home.set_env("DISPLAY", std::nullopt);
    home.set_env("WAYLAND_DISPLAY", std::nullopt);
  }
  hk::testing::TempHome home;
};

// The real binary in browser mode, stopped by a signal as a desktop session or Ctrl+C would.
TEST_F(QuitSignals, ATermInterruptOrHangupEndsTheApplicationThroughItsOwnExit) {
  const std::pair<int, const char*> cases[] = {{SIGTERM, "Terminated"}, {SIGINT, "Interrupt"}, {SIGHUP, "Hangup"}};
  for (const auto& [sig, name] : cases) {
    SCOPED_TRACE(name);
    hk::testing::AppProcess app;
    // Leaving through the loop gives the loop's code, 0, instead of death by the signal.
    EXPECT_EQ(app.stop(sig, kDeadline), 0);
    EXPECT_NE(log_text().find(fmt::format("quitting on {}\n", name)), std::string::npos) << log_text();
  }
}

// The kernel gives a process's signal to any thread that does not block it, and libraries
// start threads of their own (some before main, with every signal open). Whichever thread
// gets it, the quit is clean: here the signal goes to one chosen thread.
TEST_F(QuitSignals, TheQuitIsCleanWhicheverThreadReceivesTheSignal) {
  for (const char* which : {"the main thread", "the newest thread"}) {
    SCOPED_TRACE(which);
    hk::testing::AppProcess app;
    pid_t target = app.pid();
    if (std::string_view(which) == "the newest thread") {
      auto threads = other_threads(app.pid());
      ASSERT_FALSE(threads.empty());
      target = threads.back();
    }
    ASSERT_EQ(::syscall(SYS_tgkill, app.pid(), target, SIGTERM), 0);
    EXPECT_EQ(app.stop(0, kDeadline), 0);
    EXPECT_NE(log_text().find("quitting on Terminated\n"), std::string::npos) << log_text();
  }
}

TEST_F(QuitSignals, ASignalDuringTheStartQuitsCleanlyOnceTheLoopRuns) {
  ProcessOptions options;
  options.argv = {hk::testing::harborkit_binary(), "--browser"};
  auto child = Child::start(options);
  ASSERT_TRUE(child) << child.error().text;
  // The first line of the log: set-up has begun, the loop is not serving yet.
  pollfd fd{child->err_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())), 1);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  // Standard output and error keep draining so the process never blocks on a full pipe.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buffer[4096];
    pollfd fds[2] = {{child->out_fd(), POLLIN, 0}, {child->err_fd(), POLLIN, 0}};
    while (!done) {
      if (::poll(fds, 2, 50) <= 0) continue;
      for (auto& f : fds) {
        if (f.revents & (POLLIN | POLLHUP)) {
          if (::read(f.fd, buffer, sizeof buffer) <= 0) f.fd = -1;
        }
      }
    }
  });
  bool ended = hk::testing::eventually([&] { return child->exited(); });
  if (!ended) child->signal(SIGKILL);
  done = true;
  drain.join();
  ASSERT_TRUE(ended) << "harborkit did not end on SIGTERM";
  EXPECT_EQ(child->wait(), 0);
  EXPECT_NE(log_text().find("quitting on Terminated\n"), std::string::npos) << log_text();
}

// Quitting while pages call: no call body may find the host gone. Every call gets an answer
// (its result, or a sentence once the application is quitting) and the process ends cleanly.
TEST_F(QuitSignals, QuittingWhileTheInterfaceCallsEndsCleanlyAndAnswersEveryCall) {
  hk::testing::AppProcess app;
  std::atomic<bool> stop{false};
  std::atomic<int> ok{0}, refused{0}, odd{0};
  std::mutex odd_mutex;
  std::string odd_answer;
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i) {
    // Sync calls that ask the host on the main thread, async ones that ask it from the pool.
    const char* command = i % 2 == 0 ? "canvas_shown" : "pick_folder";
    callers.emplace_back([&, command] {
      while (!stop) {
        Json answer = app.invoke(command, Json::object());
        // Without a desktop the folder dialog answers that it cannot be shown: a served call.
        const bool no_dialog = answer.value("error", "").starts_with("Harborkit Voza is running in a browser here");
        if (answer.value("ok", false) || no_dialog) {
          ++ok;
        } else if (answer.value("error", "") == kQuittingText || answer.value("error", "") == kQuitBeforeAnswerText ||
                   answer.value("error", "") == "no answer") {
          // "no answer": the server had already closed when the request came.
          ++refused;
        } else {
          ++odd;
          std::lock_guard lock(odd_mutex);
          odd_answer = to_compact(answer);
        }
      }
    });
  }
  ASSERT_TRUE(hk::testing::eventually([&] { return ok.load() >= 40; }));
  auto code = app.stop(SIGTERM, kDeadline);
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(code, 0) << "-1 is death by a signal, as SIGABRT from a body asking for a host already gone";
  EXPECT_EQ(odd, 0) << odd_answer;
  EXPECT_NE(log_text().find("quitting on Terminated\n"), std::string::npos) << log_text();
}

// A call waiting on a server that never answers (a tracker down mid-request) does not hold
// the quit for the request's 20 s limit: the quit cancels the request, so the call's body ends
// with the quit and nothing is left running at exit.
TEST_F(QuitSignals, AQuitDuringAStalledNetworkCallCancelsTheCall) {
  hk::testing::RawHttpServer server;  // takes every request and answers none
  home.set_env("HARBORKIT_TRACKERS_TEST_SERVER", server.address());
  hk::testing::AppProcess app;
  std::promise<Json> answer;
  auto answered = answer.get_future();
  std::thread caller([&] {
    answer.set_value(app.invoke("tracker_connect", {{"kind", "jira"},
                                                     {"site", "acme.atlassian.net"},
                                                     {"email", "dev@acme.test"},
                                                     {"token", "jira-token-1"}}));
  });
  ASSERT_TRUE(hk::testing::eventually([&] { return server.requests() == 1; }));
  auto asked = std::chrono::steady_clock::now();
  auto code = app.stop(SIGTERM, kDeadline);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  caller.join();
  std::cerr << "the quit with a stalled network call took " << took.count() << " ms\n";
  EXPECT_EQ(code, 0);
  ASSERT_EQ(answered.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answered.get().value("error", ""), kQuitBeforeAnswerText);
  const std::string log = log_text();
  EXPECT_EQ(log.find("calls were still running at exit"), std::string::npos) << log;
  EXPECT_NE(log.find("quit finished in "), std::string::npos) << log;
}

}  // namespace
}  // namespace hk
