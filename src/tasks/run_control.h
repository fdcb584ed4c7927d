// run_control.h: stopping runs, steering them, the idle watch and the automatic start.
//
// A stop signals the run's whole process group (SIGINT, then SIGTERM and SIGKILL four seconds
// apart while the agent is still there; the rest of its group goes with it); the run's reader
// sends the signals and the run's end sets the task's state. Only groups
// this process started and still tracks are ever signalled, never pid 1 or below and never
// the application's own group. Steering goes to a live Claude Code run's input when it can
// and waits for the next run when it cannot. The idle watch (a check on the run reader's tick)
// closes the input of a run that waits too long on background work, and acts only on its own
// run. start_ready_tasks starts
// every queued task whose dependencies are done, when automatic start is on and the
// application is not quitting.
#pragma once

#include <sys/types.h>

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "tasks/run_registry.h"
#include "tasks/task_store.h"

namespace hk {

/// Remembers a process group this process started for a run, with the stop of its reader.
void track_run_group(pid_t group, std::shared_ptr<std::stop_source> stop = nullptr);
/// The run's leader has been reaped; the group is forgotten once nothing is left in it.
void run_group_reaped(pid_t group);
/// Signals a tracked group that still exists; false when it is not ours or is gone.
bool signal_run_group(pid_t group, int sig);

/// Asks the run's reader to stop it: SIGINT to its group, then SIGTERM and SIGKILL while the
/// agent is still there. A tracked group without a reader gets SIGINT only. Returns at once;
/// changes no task.
void stop_run(pid_t pid);
/// Marks the task stopped before it ran ("Cancelled before it started"); does not save.
void cancel_queued(TaskStore& store, std::string_view task_id);
/// The task's phase becomes "work"; does not save. Unknown ids change nothing.
void set_phase_work(TaskStore& store, std::string_view task_id);
/// One look of a run's idle watch: closes the run's input when it has been quiet too long.
/// True when the watch is over (its own run's input is gone, or this look closed it).
bool idle_check(const std::string& task_id, const std::shared_ptr<RunActivity>& activity,
                const std::shared_ptr<RunInput>& own);
/// True when the task is queued, not held, and every dependency that exists is done.
bool is_ready(const TaskStore& store, const Task& task);
/// Starts every ready task, in the store's order, when automatic start is on.
void start_ready_tasks();
/// Hands a steering message to the task's live run ("live"), or queues it for the next run
/// when the run has no input or the write fails ("queued"). Never fails.
std::string deliver_steer(const std::string& task_id, const std::string& text);

}  // namespace hk
