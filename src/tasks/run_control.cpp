#include "tasks/run_control.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "core/log.h"
#include "core/time.h"
#include "tasks/run_start.h"

namespace hk {
namespace {
using Clock = std::chrono::steady_clock;

std::mutex g_groups_mutex;  // guards groups(); taken alone

// The groups of live runs, each with the stop of its reader (none for a group tracked without
// one); never destroyed, as a reader may outlive the exit handling.
std::map<pid_t, std::shared_ptr<std::stop_source>>& groups() {
  static auto* map = new std::map<pid_t, std::shared_ptr<std::stop_source>>();
  return *map;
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

void track_run_group(pid_t group, std::shared_ptr<std::stop_source> stop) {
  std::lock_guard lock(g_groups_mutex);
  if (group > 1) groups()[group] = std::move(stop);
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
  std::shared_ptr<std::stop_source> stop;
  {
    std::lock_guard lock(g_groups_mutex);
    if (group_exists_locked(pid)) stop = groups()[pid];
  }
  // The run's reader sends the ladder's signals while its agent is unreaped, so a recycled
  // pid is never signalled.
  if (stop) {
    stop->request_stop();
    return;
  }
  (void)signal_run_group(pid, SIGINT);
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

bool idle_check(const std::string& task_id, const std::shared_ptr<RunActivity>& activity,
                const std::shared_ptr<RunInput>& own) {
  if (!own) return true;
  const RunTimings timings = run_timings();
  {
    auto runs = lock_runs();
    auto it = runs->inputs.find(task_id);
    // The input is gone, or it is a later run's: this watch is over.
    if (it == runs->inputs.end() || it->second != own) return true;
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
  if (!reason) return false;
  log_line(fmt::format("tasks: {} closing the session, {}", task_id, reason));
  close_run_input(task_id, own);
  return true;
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
