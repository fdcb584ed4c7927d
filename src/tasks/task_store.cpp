#include "tasks/task_store.h"

#include <atomic>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "platform/host.h"

namespace hk {
namespace {

std::atomic<bool> g_events_enabled{false};

}  // namespace

TaskStoreGuard lock_tasks() {
  static std::mutex mutex;  // guards the store below; taken alone, never with another store's lock
  static TaskStore store;
  return TaskStoreGuard(std::unique_lock(mutex), store);
}

TasksFile tasks_file_of(const TaskStore& store) {
  return TasksFile{store.settings, store.tasks, store.dismissed, store.notes};
}

void write_tasks_file(const TaskStore& store) {
  if (store.path.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(store.path.parent_path(), ignored);
  if (auto written = write_file_atomic(store.path, tasks_file_text(tasks_file_of(store))); !written) {
    log_line(fmt::format("tasks: could not save {}: {}", store.path.string(), written.error()));
  }
}

Json tasks_view(const TaskStore& store) {
  Json view = Json::object();
  view["version"] = store.version;
  view["settings"] = settings_json(store.settings);
  Json tasks = Json::array();
  for (const auto& t : store.tasks) tasks.push_back(task_json(t));
  view["tasks"] = std::move(tasks);
  view["dismissed"] = store.dismissed;
  Json notes = Json::array();
  for (const auto& n : store.notes) notes.push_back(note_json(n));
  view["notes"] = std::move(notes);
  return view;
}

void save_tasks() {
  Json view;
  {
    auto store = lock_tasks();
    store->version += 1;
    write_tasks_file(*store);
    view = tasks_view(*store);
  }
  if (g_events_enabled.load() && has_host()) host().emit_to("main", "tasks://changed", view);
}

void enable_task_events() { g_events_enabled.store(true); }

}  // namespace hk
