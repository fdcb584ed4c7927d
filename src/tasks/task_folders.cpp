/*
 * Answers, under the task lock, whether a folder's text exactly equals some task's project,
 * working folder or worktree; folders inside them do not match.
 */
#include "tasks/task_folders.h"

#include "programs/known_folders.h"
#include "tasks/task_store.h"

namespace hk {

void install_task_folder_check() {
  set_task_folder_check([](const std::string& folder) {
    auto store = lock_tasks();
    for (const auto& task : store->tasks) {
      if (task.project == folder || task.cwd == folder || (task.worktree && *task.worktree == folder)) return true;
    }
    return false;
  });
}

}  // namespace hk
