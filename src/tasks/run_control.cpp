#include "tasks/run_control.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "core/time.h"
#include "tasks/run_start.h"

namespace hk {
namespace {
using Clock = std::chrono::steady_clock;

std::mutex g_groups_mutex;  // guards groups(); taken alone

// The groups of live runs; never destroyed, as a stop escalation may outlive the exit handling.
std::set<pid_t>& groups() {
  static auto* set = new std::set<pid_t>();
  return *set;
}

bool group_exists_locked(pid_t group) {
  if (group <= 1 || group == ::getpgrp() || !groups().contains(group)) return false;
  if (::kill(-group, 0) == 0 || errno == EPERM) return true;
  groups().erase(group);
  return false;
}

Task* find_task(TaskStore& store, std::string_view id) {
  auto it = std::find_if(store.tasks.begin(), store.tasks.end(), [&](const Task& t) { return t.id == id; });
  return it == store.tasks.end() ? nullptr : &*it;
}

}  // namespace

void track_run_group(pid_t group) {
  std::lock_guard lock(g_groups_mutex);
  if (group > 1) groups().insert(group);
}

void run_group_reaped(pid_t group) {
  std::lock_guard lock(g_groups_mutex);
  (void)group_exists_locked(group);
}

bool signal_run_group(pid_t group, int sig) {
  std::lock_guard lock(g_groups_mutex);
  // A group id cannot be handed out again while a member of the group lives, so a group
  // that is still there is still the one this process started.
  if (!group_exists_locked(group)) return false;
  return ::kill(-group, sig) == 0;
}

void stop_run(pid_t pid) {
  (void)signal_run_group(pid, SIGINT);
  std::thread([pid] {
    for (auto [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGKILL, "SIGKILL"}}) {
      std::this_thread::sleep_for(run_timings().stop_step);
      {
        std::lock_guard lock(g_groups_mutex);
        if (!group_exists_locked(pid)) return;
      }
      log_line(fmt::format("tasks: pid {} still running, sending {}", pid, name));
      (void)signal_run_group(pid, sig);
    }
  }).detach();
}

void cancel_queued(TaskStore& store, std::string_view task_id) {
  Task* task = find_task(store, task_id);
  if (!task) return;
  task->state = "stopped";
  task->error = "Cancelled before it started";
  task->updated = now_ms();
}

void set_phase_work(TaskStore& store, std::string_view task_id) {
  Task* task = find_task(store, task_id);
  if (!task) return;
  task->phase = "work";
  task->updated = now_ms();
}

void idle_watch(const std::string& task_id, const std::shared_ptr<RunActivity>& activity,
                const std::shared_ptr<RunInput>& own) {
  if (!own) return;
  for (;;) {
    const RunTimings timings = run_timings();
    std::this_thread::sleep_for(timings.idle_tick);
    {
      auto runs = lock_runs();
      auto it = runs->inputs.find(task_id);
      // The input is gone, or it is a later run's: this watch is over.
      if (it == runs->inputs.end() || it->second != own) return;
    }
    Clock::duration quiet;
    bool busy = false;
    {
      std::lock_guard lock(activity->mutex);
      quiet = Clock::now() - activity->last_activity;
      busy = activity->waiting != 0 || activity->mid_turn;
    }
    const char* reason = nullptr;
    if (busy && quiet >= timings.busy_limit) {
      reason = "nothing happened for 20 minutes while it waited on background work";
    } else if (!busy && quiet >= timings.quiet_limit) {
      reason = "its background work finished and it did not pick up again";
    }
    if (!reason) continue;
    log_line(fmt::format("tasks: {} closing the session, {}", task_id, reason));
    close_run_input(task_id, own);
    return;
  }
}

bool is_ready(const TaskStore& store, const Task& task) {
  return task.state == "queued" && !task.hold && deps_done(store.tasks, task.deps);
}

void start_ready_tasks() {
  std::vector<std::string> ready;
  {
    auto store = lock_tasks();
    if (!store->settings.auto_start || store->quitting) return;
    for (const auto& task : store->tasks) {
      if (is_ready(*store, task)) ready.push_back(task.id);
    }
  }
  for (const auto& id : ready) {
    log_line(fmt::format("tasks: {} unblocked, starting it", id));
    (void)start_run(id, std::nullopt);
  }
}

std::string deliver_steer(const std::string& task_id, const std::string& text) {
  {
    auto store = lock_tasks();
    if (Task* task = find_task(*store, task_id)) {
      task->steer.push_back(text);
      task->updated = now_ms();
    }
  }
  std::shared_ptr<RunInput> input;
  {
    auto runs = lock_runs();
    if (auto it = runs->inputs.find(task_id); it != runs->inputs.end()) input = it->second;
  }
  // The write happens outside the registry's lock; the input's own turns keep the order of
  // messages from different callers.
  if (input && input->write_all(user_message_json(text), run_timings().write_stall)) {
    save_tasks();
    return "live";
  }
  if (input) close_run_input(task_id, input);
  {
    auto store = lock_tasks();
    if (Task* task = find_task(*store, task_id)) {
      if (!task->steer.empty() && task->steer.back() == text) task->steer.pop_back();
      task->queued.push_back(text);
      task->updated = now_ms();
    }
  }
  save_tasks();
  return "queued";
}

}  // namespace hk
