// task_commands.h: the task store's commands for the interface.
//
// get_tasks answers the whole store as a TasksView; set_task_settings switches automatic
// start and Claude Code's permission mode and answers the view; create_task, task_action,
// message_task and continue_session are the bodies of task_create.h and task_actions.h; the
// worktree commands those of worktrees.h; the note commands, the note image command and
// set_task_parent are the bodies of notes.h, note_images.h and task_parents.h. register_task_commands hands them all to the dispatcher once at start.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/commands.h"

namespace hk {

/// get_tasks: the TasksView of the store, version unchanged.
[[nodiscard]] CommandResult get_tasks();
/// set_task_settings: a given auto replaces the setting; a claudeMode replaces it only when
/// it is "auto" or "acceptEdits" (anything else is dropped without an error). Saves in every
/// case; when automatic start goes from off to on, ready tasks are started. Answers the view.
[[nodiscard]] CommandResult set_task_settings_blocking(std::optional<bool> auto_start,
                                                       const std::optional<std::string>& claude_mode);
/// Installs what starts the queued tasks that are ready; the run control does this at start.
/// Until then switching automatic start on starts nothing.
void set_ready_tasks_starter(std::function<void()> start);
/// Installs the bodies of every command of the task store.
void register_task_commands();

}  // namespace hk
