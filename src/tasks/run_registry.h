// run_registry.h: what the threads of live agent runs share.
//
// RunRegistry maps a task id to the standard input of its live Claude Code run, so that
// steering can reach the agent; Codex runs are never registered. An entry leaves only through
// take_run_stdin, and whoever takes it closes it. The input itself is a RunInput: the
// registry's lock (lock_runs) is held only to find, add or take one, never while bytes go to
// the agent, so a stalled agent can hold up at most the one writer that talks to it. Writers
// of one run take turns in the order they asked, so messages reach the pipe whole and in
// order. RunActivity (the reader writes it, the idle watch reads it) has a lock of its own.
// Locks: lock_runs is never held together with lock_tasks; the locks of RunActivity and
// RunInput are taken alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/locked.h"

namespace hk {

/// The write end of a live run's standard input, written by one writer at a time.
class RunInput {
 public:
  explicit RunInput(int fd) : fd_(fd) {}
  ~RunInput();
  RunInput(const RunInput&) = delete;
  RunInput& operator=(const RunInput&) = delete;

  /// Writes the bytes whole after the writers that asked earlier; false when the input is
  /// closed, the agent closed its end, or it took nothing for `stall` (the agent no longer
  /// reads).
  [[nodiscard]] bool write_all(std::string_view bytes, std::chrono::milliseconds stall);
  /// Closes the input; a write under way finishes first and the input closes right after it.
  void close();
  bool is_open();

 private:
  std::mutex mutex_;  // guards the fields below; held only between writes, never during one
  std::condition_variable turn_;
  int fd_ = -1;
  std::uint64_t next_ticket_ = 0, serving_ = 0;
  bool writing_ = false, close_after_write_ = false;
};

/// How the threads of a run use it: the output reader's activity for the idle watch.
struct RunActivity {
  std::mutex mutex;  // guards the fields below
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  std::uint64_t waiting = 0;  // background items the run still waits for
  bool mid_turn = false;      // an assistant record came after the last result
  bool watch_started = false;  // a turn ended while background work ran
};

struct RunRegistry {
  std::map<std::string, std::shared_ptr<RunInput>, std::less<>> inputs;
};

/// Exclusive access to the RunRegistry until it goes out of scope.
using RunsGuard = Guard<RunRegistry>;

/// Locks the process-wide run registry.
[[nodiscard]] RunsGuard lock_runs();
/// Registers the input of the task's run; answers the one it replaced (null when none), which
/// the caller closes.
std::shared_ptr<RunInput> add_run(RunRegistry& runs, const std::string& task_id, std::shared_ptr<RunInput> input);
/// Takes the task's input out of the registry (null when none); the caller closes it.
std::shared_ptr<RunInput> take_run_stdin(RunRegistry& runs, std::string_view task_id);
/// Takes and closes the task's input, but only when it is still `own` (a later run's input is
/// left alone). Takes lock_runs itself.
void close_run_input(std::string_view task_id, const std::shared_ptr<RunInput>& own);

/// The timings of runs; tests shorten them, nothing else changes them.
struct RunTimings {
  std::chrono::milliseconds stop_step{4000};     // SIGINT → SIGTERM → SIGKILL
  std::chrono::milliseconds idle_tick{20000};    // how often the idle watch looks
  std::chrono::milliseconds busy_limit{1200000};  // silence while background work runs
  std::chrono::milliseconds quiet_limit{120000};  // silence after the background work ended
  std::chrono::milliseconds drain_after_exit{200};  // reading on after the agent ended
  std::chrono::milliseconds write_stall{10000};  // a steering write that makes no progress
};
RunTimings run_timings();
void set_run_timings(const RunTimings& timings);

}  // namespace hk
