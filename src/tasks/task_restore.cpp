#include "tasks/task_restore.h"

#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "core/store_saves.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

constexpr const char* kClosedWhileRunning = "Harborkit was closed while this ran";

struct Loaded {
  TasksFile file;
  // The file that was read; none when there was none or it could not be used, so that a
  // file that could not be moved aside is looked at again before any save could replace it.
  std::optional<FileMark> mark;
};

// Reads tasks.json for the start. A file that exists but cannot be used is logged and moved
// aside before anything can overwrite it, and the store starts empty.
Loaded load_tasks_json(const std::filesystem::path& path) {
  auto mark = file_mark(path);
  auto read = read_tasks_json(path);
  if (read) return Loaded{read->value_or(TasksFile{}), mark};
  log_line(fmt::format("tasks: {} could not be read ({}), starting empty", path.string(), read.error()));
  (void)set_tasks_file_aside(path);
  return {};
}

}  // namespace

void restore_task_store(const std::filesystem::path& state_dir, const std::filesystem::path& home) {
  enable_task_events();
  const auto path = state_dir / "tasks.json";
  auto [file, mark] = load_tasks_json(path);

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
  store->on_disk = mark;
  // A failure to save belonged to the file the store held before; this one has not failed.
  save_worked(kTasksStore);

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
