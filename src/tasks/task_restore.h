// task_restore.h: filling the task store from tasks.json once, at start.
//
// A task still marked running belongs to a run of an earlier process: it is marked stopped
// and its pid is cleared, so no signal can ever reach a process this run did not start. A
// tasks.json that exists but cannot be used is moved aside before anything can overwrite it,
// and the store starts empty.
#pragma once

#include <filesystem>

namespace hk {

/// Loads <state_dir>/tasks.json into the task store and opens its event slot. Never fails:
/// every problem is logged and the store starts with what could be kept.
void restore_task_store(const std::filesystem::path& state_dir, const std::filesystem::path& home);

}  // namespace hk
