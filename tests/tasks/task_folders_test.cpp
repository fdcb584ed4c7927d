/*
 * Checks that is_task_folder, once install_task_folder_check has run, knows a stored task's
 * project, cwd and worktree only as the exact stored strings: a parent folder or an added trailing
 * slash is refused.
 */
#include "tasks/task_folders.h"

#include <gtest/gtest.h>

#include "programs/known_folders.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

TEST(TaskFolders, FileCommandsReachExactlyTheFoldersOfTasks) {
  install_task_folder_check();
  {
    auto store = lock_tasks();
    Task task;
    task.id = "hk-1-1";
    task.project = "/work/app";
    task.cwd = "/work/app/sub";
    task.worktree = "/cfg/worktrees/hk-1-1";
    store->tasks = {task};
  }
  struct Case {
    const char* folder;
    bool known;
  } cases[] = {{"/work/app", true},  {"/work/app/sub", true}, {"/cfg/worktrees/hk-1-1", true},
               {"/work/app/", false}, {"/work", false},        {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(is_task_folder(c.folder), c.known);
  }
  // Later tests would otherwise find this task in the shared store.
  lock_tasks()->tasks.clear();
}

}  // namespace
}  // namespace hk
