// task_store.h: the process-wide task store, its lock and its file.
//
// One TaskStore lives for the whole process behind one mutex (created on first use). Set-up
// fills it from tasks.json once; from then on every change is made under lock_tasks, and
// save_tasks writes tasks.json whole (temporary file and rename) and sends "tasks://changed"
// to "main". Locks: lock_tasks is not re-entrant; a holder calls neither lock_tasks nor
// save_tasks, and nothing slow (git, agents, network) runs while it is held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tasks/task_records.h"

namespace hk {

struct TaskStore {
  std::filesystem::path path;        // tasks.json; empty until the store is loaded
  std::filesystem::path config_dir;  // the folder that holds config.json and tasks.json
  std::filesystem::path home;        // the user's home folder; empty when unknown
  Settings settings;
  std::vector<Task> tasks;
  std::vector<std::string> dismissed;
  std::vector<Note> notes;
  std::uint64_t version = 0;
  std::uint32_t id_counter = 0;
  /// Set once when the application begins to exit; never reset. While it is set no run
  /// starts and a run that ends counts as ended by the quit.
  bool quitting = false;
  std::set<std::string> stop_requests;
};

/// Exclusive access to the task store until it goes out of scope.
class TaskStoreGuard {
 public:
  TaskStoreGuard(std::unique_lock<std::mutex> lock, TaskStore& store) : lock_(std::move(lock)), store_(store) {}
  TaskStore* operator->() { return &store_; }
  TaskStore& operator*() { return store_; }

 private:
  std::unique_lock<std::mutex> lock_;
  TaskStore& store_;
};

/// Locks the process-wide task store.
[[nodiscard]] TaskStoreGuard lock_tasks();
/// Writes the locked store to its tasks.json; nothing without a path. A failure is logged as
/// "tasks: could not save {}: {}" and leaves the store as it is.
void write_tasks_file(const TaskStore& store);
/// The store's content as tasks.json holds it.
TasksFile tasks_file_of(const TaskStore& store);
/// The TasksView of the locked store: version, settings, tasks, dismissed, notes.
Json tasks_view(const TaskStore& store);
/// Bumps the version, writes tasks.json and sends "tasks://changed" to "main" once set-up
/// has opened the event slot. Takes the lock itself.
void save_tasks();
/// Opens the slot through which save_tasks sends its event; set-up does this once.
void enable_task_events();

}  // namespace hk
