// run_fixture.h: a task store with the fake agents on the login-shell PATH, for run tests.
//
// The fakes record what they were given in rec/ and follow a script of steps (see
// tests/fakes/agent-run). The run timings here are generous, so a slow machine never turns a
// step of a test into a stop or an idle close it did not ask for; a test of the ladder or the
// idle watch shortens the one timing it is about. The fixture waits for every run it started
// to end before the store is emptied, so no reader outlives its test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/fake_programs.h"
#include "support/waiting.h"
#include "shell/tracker_wiring.h"
#include "store_fixture.h"
#include "tasks/run_registry.h"
#include "tasks/task_store.h"
#include "tasks/tracker_hooks.h"
#include "support/log_capture.h"

namespace hk::testing {

struct RunHome {
  LoadedStore store;
  std::filesystem::path bin, rec, work;

  RunHome() {
    ignore_sigpipe();
    bin = link_fakes(store.home, "bin", {{"claude", "claude"}, {"codex", "codex"}});
    rec = store.home.root() / "rec";
    work = store.home.root() / "work";
    std::filesystem::create_directories(rec);
    std::filesystem::create_directories(work);
    store.home.set_env("HK_FAKE_DIR", rec.string());
    store.home.set_env("HK_FAKE_SCRIPT", (rec / "script").string());
    store.home.set_env("CLAUDECODE", "1");
    store.home.set_env("CLAUDE_CODE_ENTRYPOINT", "cli");
    set_login_path(bin.string() + ":/usr/bin:/bin");
    set_run_timings(generous_timings());
    // Tasks reach the trackers as in the application: through the shell's wiring.
    install_tracker_hooks();
    hk::testing::capture_log();
  }
  ~RunHome() {
    // Every run of the test ends before the store goes; a stuck one is killed.
    bool ended = eventually([] {
      auto s = lock_tasks();
      for (const auto& task : s->tasks) {
        if (task.pid) return false;
      }
      return s->starting.empty();
    });
    if (!ended) {
      auto s = lock_tasks();
      for (const auto& task : s->tasks) {
        if (task.pid) ::kill(-static_cast<pid_t>(*task.pid), SIGKILL);
      }
    }
    (void)log();
    set_run_timings(RunTimings{});
    set_tracker_hooks({});
  }

  /// Timings no step of a test on a loaded machine runs into: the ladder's steps, the idle
  /// limits and a stalled write are all far longer than anything a test waits for, while the
  /// idle watch looks often.
  static RunTimings generous_timings() {
    RunTimings t;
    t.stop_step = std::chrono::seconds(30);
    t.idle_tick = std::chrono::milliseconds(50);
    t.busy_limit = std::chrono::minutes(10);
    t.quiet_limit = std::chrono::minutes(10);
    t.write_stall = std::chrono::seconds(30);
    return t;
  }
  /// Changes one or more timings of the fixture's.
  static void timings(const std::function<void(RunTimings&)>& change) {
    RunTimings t = run_timings();
    change(t);
    set_run_timings(t);
  }

  /// The log so far (stderr); the capture goes on.
  const std::string& log() {
    if (capturing_) {
      log_ += hk::testing::captured_log();
      capturing_ = false;
    }
    return log_;
  }
  void capture_again() {
    if (!capturing_) hk::testing::capture_log();
    capturing_ = true;
  }

  /// Writes the fake's script for the n-th run (0: every run without its own).
  void script(const std::string& steps, int run = 0) {
    write_text(run == 0 ? rec / "script" : rec / ("script." + std::to_string(run)), steps);
  }

  /// A task in this folder with this agent, added to the store.
  Task& add(const std::string& id, const std::string& agent, const std::string& state = "queued") {
    Task task;
    task.id = id;
    task.project = task.cwd = work.string();
    task.agent = agent;
    task.prompt = "Fix the build";
    task.title = "Fix the build";
    task.state = state;
    task.phase = "work";
    auto s = lock_tasks();
    s->tasks.push_back(task);
    return s->tasks.back();  // only to be read while nothing else runs
  }
  void edit(const std::string& id, const std::function<void(Task&)>& change) {
    auto s = lock_tasks();
    for (auto& task : s->tasks) {
      if (task.id == id) change(task);
    }
  }
  Task task(const std::string& id) { return get_task(id).value_or(Task{}); }
  /// Waits until the task's state is one of these and it has no live run.
  bool ends(const std::string& id, std::initializer_list<std::string_view> states) {
    return eventually([&] {
      Task t = task(id);
      if (t.pid) return false;
      for (auto s : states) {
        if (t.state == s) return true;
      }
      return false;
    });
  }
  std::vector<std::filesystem::path> runs_of(const std::string& agent) { return files_like(rec, agent + "-", ".argv"); }
  std::filesystem::path only_run(const std::string& agent) {
    auto files = runs_of(agent);
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files.front();
  }
  static std::filesystem::path with(std::filesystem::path argv_file, const std::string& ext) {
    return argv_file.replace_extension(ext);
  }

 private:
  std::string log_;
  bool capturing_ = true;
};

}  // namespace hk::testing
