// task_store.h: the process-wide task store, its lock and its file.
//
// One TaskStore lives for the whole process behind one mutex (created on first use). Set-up
// fills it from tasks.json once; from then on every change is made under lock_tasks, and
// save_tasks writes tasks.json whole (temporary file and rename, while the lock is held) and,
// after releasing the lock, sends "tasks://changed" with the whole view to "main". Locks:
// lock_tasks is not re-entrant; a holder calls neither lock_tasks, save_tasks nor get_task,
// it is never held together with the run registry's or the trackers' lock, and nothing slow
// (git, agents, network) runs while it is held.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/locked.h"
#include "sessions/session_commands.h"
#include "tasks/task_records.h"
#include "tasks/tasks_file.h"

namespace hk {

struct TaskStore {
  std::filesystem::path path;        // tasks.json; empty until the store is loaded
  std::filesystem::path config_dir;  // holds config.json and tasks.json; notes/ and worktrees/ live in it
  std::filesystem::path home;        // the user's home folder; empty when unknown
  Settings settings;
  std::vector<Task> tasks;           // in creation order
  std::vector<std::string> dismissed;
  std::vector<Note> notes;           // in creation order
  /// Saves in this process; never written to the file.
  std::uint64_t version = 0;
  /// The one counter behind every new task id, note id and note image name; a caller adds
  /// one and uses the new value (next_id does both).
  std::uint32_t id_counter = 0;
  /// Set once when the application begins to exit; never reset. While it is set no run
  /// starts and a run that ends counts as ended by the quit.
  bool quitting = false;
  std::set<std::string> stop_requests;
  /// Tasks whose start is under way (between its checks and its running mark); they count
  /// as running, so two quick starts of one task start one program. Never written to the file.
  std::set<std::string> starting;

  /// The file as this process last read or wrote it; a save first checks a file that
  /// differs from it, so an unreadable one is set aside instead of overwritten.
  std::optional<FileMark> on_disk;
  TasksFileWriter writer;

  /// Counts the holds of the lock that lock_tasks hands out (any of them may change the
  /// store), so that a save can tell whether anything but a change it was told of came
  /// between it and the save before.
  std::uint64_t holds = 0;
  /// The hold in which the writer last went over every record.
  std::uint64_t written_hold = 0;
  /// Notes changed in their fields only, in place, during one hold (mark_notes_edited).
  struct NoteEdits {
    std::uint64_t hold = 0;
    std::vector<std::size_t> at;  // places in notes
  };
  std::optional<NoteEdits> note_edits;
};

/// The name of the task store in the record of failing saves (core/store_saves.h).
inline constexpr std::string_view kTasksStore = "tasks";

/// Exclusive access to the TaskStore until it goes out of scope.
using TaskStoreGuard = Guard<TaskStore>;

/// Locks the process-wide task store.
[[nodiscard]] TaskStoreGuard lock_tasks();
/// Tells the next save that this hold changed only the notes at these places in the list,
/// and only in their fields (none came, went or moved). When the save follows this hold, and
/// this hold the previous save, with no hold between, it makes only their text again.
void mark_notes_edited(TaskStore& store, std::vector<std::size_t> at);
/// Writes the locked store to its tasks.json; nothing without a path. A file there that is
/// not the one last read or written and cannot be read is set aside first; when it cannot be
/// moved, nothing is written. A failure is logged as "tasks: could not save {}: {}", told
/// to the user once per streak (a desktop notification), reported to the record of failing
/// saves ("The change is kept in the app only: …", with a retry for the quit) until a save
/// works, and leaves the store as it is.
void write_tasks_file(TaskStore& store);
/// The store's content as tasks.json holds it.
TasksFile tasks_file_of(const TaskStore& store);
/// A copy of the locked store for the interface.
TasksView tasks_view(const TaskStore& store);
/// Bumps the version, writes tasks.json under the lock and, once set-up has opened the
/// event slot, sends "tasks://changed" with the view to "main" after releasing it. Takes the
/// lock itself.
void save_tasks();
/// Opens the slot through which save_tasks sends its event; set-up does this once.
void enable_task_events();
/// A copy of the task with this id; fails with "This task no longer exists". Takes the lock.
[[nodiscard]] std::expected<Task, std::string> get_task(std::string_view id);

/// The digits 0-9a-z of the value, most significant first ("0" for zero).
std::string to_base36(std::uint64_t value);
/// "{prefix}-{time}-{n}": the time is now in milliseconds in base 36.
std::string make_id(std::string_view prefix, std::uint32_t n);
/// Adds one to the locked store's counter and makes an id with the new value.
std::string next_id(TaskStore& store, std::string_view prefix);
/// True when every named task that exists is "done"; ids that name no task count as done.
bool deps_done(const std::vector<Task>& tasks, const std::vector<std::string>& ids);

using sessions::is_plain_id;
using sessions::is_session_key;

}  // namespace hk
