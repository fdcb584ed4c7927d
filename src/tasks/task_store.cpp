#include "tasks/task_store.h"

#include <atomic>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "platform/host.h"
#include "platform/save_alert.h"

namespace hk {
namespace {

std::atomic<bool> g_events_enabled{false};
SaveAlert g_save_alert("Tasks not saved");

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
  auto written = write_file_atomic(store.path, tasks_file_text(tasks_file_of(store)));
  if (written) {
    g_save_alert.succeeded();
    return;
  }
  log_line(fmt::format("tasks: could not save {}: {}", store.path.string(), written.error()));
  // The change stays in memory; the user hears of it once until a save works again.
  g_save_alert.failed(fmt::format("Harborkit Voza could not write {}: {}. Your changes stay in the app and are "
                                  "saved with the next change that can be written.",
                                  store.path.string(), written.error()));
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
