// task_parents.h: which card a task hangs under, and which tasks it waits for.
//
// A task's parent is another task or a Claude Code or Codex session ("session:" key), never
// a folder. set_task_parent keeps both chains free of cycles for every change it makes:
// following parents from a task never comes back to it, and following dependencies from any
// of its dependencies never reaches it. Data loaded from tasks.json is taken as it is; the
// parent walk is bounded so a cycle already stored cannot hang it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "tasks/task_records.h"

namespace hk {

/// The requested dependency ids that name a task and do not lead back to the changed task,
/// in their given order.
std::vector<std::string> keep_acyclic_deps(const std::vector<Task>& tasks, std::string_view id,
                                           const std::vector<std::string>& requested);
/// Sets the task's parent (none: top level) and dependencies, stamps it and saves; answers
/// the changed task, or "This task no longer exists" / "It can't be a sub-task of that card".
[[nodiscard]] CommandResult set_task_parent(const std::string& id, const std::optional<std::string>& parent,
                                            const std::vector<std::string>& deps);

}  // namespace hk
