/*
 * Registers a handler that swaps the task store's dismissed list for the given keys, saves, then
 * answers with a newly taken view as JSON.
 */
#include "tasks/hidden_sessions.h"

#include <fmt/format.h>

#include "core/log.h"
#include "sessions/session_commands.h"
#include "tasks/task_store.h"

namespace hk {

void install_hidden_sessions_store() {
  sessions::set_hidden_keys_store([](std::vector<std::string> keys) -> CommandResult {
    {
      auto store = lock_tasks();
      // Logged before the move below, after which the size of keys is unspecified.
      log_line(fmt::format("tasks: {} hidden sessions", keys.size()));
      store->dismissed = std::move(keys);
    }
    save_tasks();
    TasksView view;
    {
      auto store = lock_tasks();
      view = tasks_view(*store);
    }
    return tasks_view_json(view);
  });
}

}  // namespace hk
