// tasks.h: the tasks subsystem's front header.
//
// Tasks are agent runs the application starts itself. This header offers the task store
// (TaskStore behind lock_tasks, saved whole to tasks.json by save_tasks, which also sends
// "tasks://changed"), the records of tasks.json (Task, Note, Settings) with their reader and
// writer, and restore_task_store, which set-up calls once to fill the store at start. The
// exit handler reads the live runs' process ids from the store and sets its quitting flag.
#pragma once

#include "tasks/task_records.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"
