// tasks.h: the tasks subsystem's front header.
//
// Tasks are agent runs the application starts itself. This header offers the task store
// (TaskStore behind lock_tasks, saved whole to tasks.json by save_tasks, which also sends
// "tasks://changed" to "main"), the records of tasks.json (Task, Note, Settings) and the
// TasksView with their readers and writers, and restore_task_store, which set-up calls once
// to fill the store at start. Its commands (register_task_commands, all answered from the
// store): get_tasks and set_task_settings; create_task (task_create.h); the actions on a
// task, messages to tasks and continuing sessions (task_actions.h); a task's own worktree:
// worktree_info, merge_worktree, delete_worktree (worktrees.h); the notes of tasks, sessions
// and folders; pasted note images in the notes folder; a task's parent and dependencies. The exit
// handler reads the live runs' process ids from the store and sets its quitting flag.
// Agent runs: start_run (run_start.h) starts Claude Code or Codex for a task in a process
// group of its own, with an output reader and an error reader thread (run_output.h);
// run_control.h stops runs, steers them, watches idle ones and starts the ready tasks.
#pragma once

#include "tasks/note_images.h"
#include "tasks/notes.h"
#include "tasks/run_control.h"
#include "tasks/run_start.h"
#include "tasks/task_actions.h"
#include "tasks/task_commands.h"
#include "tasks/task_create.h"
#include "tasks/task_parents.h"
#include "tasks/task_records.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"
#include "tasks/worktrees.h"
