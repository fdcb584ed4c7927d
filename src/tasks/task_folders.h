// task_folders.h: tells the file commands which folders belong to a task.
#pragma once

namespace hk {

/// Lets the file commands reach any task's project, working folder or worktree; set-up
/// installs it once the store is loaded.
void install_task_folder_check();

}  // namespace hk
