#include "tasks/task_restore.h"

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

constexpr const char* kClosedWhileRunning = "Harborkit was closed while this ran";

// Moves a tasks.json that cannot be used out of the way, so the next save cannot destroy
// what the user had in it.
void set_aside(const std::filesystem::path& path) {
  auto moved = set_aside_broken(path);
  if (!moved) {
    log_line(fmt::format("tasks: could not set {} aside: {}", path.string(), moved.error()));
    return;
  }
  log_line(fmt::format("tasks: kept the unreadable file as {}", moved->string()));
}

TasksFile read_tasks_json(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  auto text = read_file(path);
  if (!text) {
    log_line(fmt::format("tasks: {} could not be read ({}), starting empty", path.string(), text.error()));
    set_aside(path);
    return {};
  }
  if (!is_valid_utf8(*text)) {
    log_line(fmt::format("tasks: {} could not be read (it is not UTF-8 text), starting empty", path.string()));
    set_aside(path);
    return {};
  }
  auto parsed = parse_tasks_file(*text);
  if (!parsed) {
    log_line(fmt::format("tasks: {} could not be read ({}), starting empty", path.string(), parsed.error()));
    set_aside(path);
    return {};
  }
  return std::move(*parsed);
}

}  // namespace

void restore_task_store(const std::filesystem::path& state_dir, const std::filesystem::path& home) {
  enable_task_events();
  const auto path = state_dir / "tasks.json";
  TasksFile file = read_tasks_json(path);

  auto store = lock_tasks();
  store->path = path;
  store->config_dir = state_dir;
  store->home = home;
  store->settings = std::move(file.settings);
  store->tasks = std::move(file.tasks);
  store->dismissed = std::move(file.dismissed);
  store->notes = std::move(file.notes);
  store->stop_requests.clear();
  store->quitting = false;

  std::size_t marked = 0;
  for (auto& task : store->tasks) {
    // A pid read from the file names a process of an earlier run (or a recycled id): it is
    // never ours to signal, whatever the task's state says.
    task.pid.reset();
    if (task.state != "running") continue;
    task.state = "stopped";
    task.error = kClosedWhileRunning;
    ++marked;
  }
  log_line(fmt::format("tasks: {} tasks in {} ({} were still running and are marked stopped)", store->tasks.size(),
                       path.string(), marked));
  if (marked > 0) write_tasks_file(*store);
}

}  // namespace hk
