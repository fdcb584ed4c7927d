#include "tasks/task_store.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/store_saves.h"
#include "core/time.h"
#include "platform/host.h"
#include "platform/save_alert.h"

namespace hk {
namespace {

std::atomic<bool> g_events_enabled{false};
// Never destroyed: a run winding up while the application exits may still save.
SaveAlert& g_save_alert = *new SaveAlert(std::string(kTasksStore), "Tasks not saved");

void retry_tasks_save() {
  auto store = lock_tasks();
  write_tasks_file(*store);
}

void report_failure(TaskStore& store, const std::string& reason) {
  log_line(fmt::format("tasks: could not save {}: {}", store.path.string(), reason));
  // The change stays in memory; the user hears of it once until a save works again.
  g_save_alert.failed(kept_in_app_only(store.path.filename().string(), reason),
                      fmt::format("Harborkit Voza could not write {} because {}. Your changes stay in the app only "
                                  "and are saved with the next change that can be written.",
                                  store.path.string(), reason),
                      retry_tasks_save);
}

// A file that is not the one this process last read or wrote was put there by someone else;
// it is read before it is replaced, and moved aside when it cannot be. Fails only when an
// unreadable file is still in the way.
std::expected<void, std::string> clear_the_way(TaskStore& store) {
  auto mark = file_mark(store.path);
  if (!mark || mark == store.on_disk) return {};
  auto read = read_tasks_json(store.path);
  if (read) {
    store.on_disk = mark;
    return {};
  }
  log_line(fmt::format("tasks: {} was changed outside the app and could not be read ({})", store.path.string(),
                       read.error()));
  if (auto moved = set_tasks_file_aside(store.path); !moved) {
    return std::unexpected(fmt::format("the unreadable file there could not be set aside ({})", moved.error()));
  }
  return {};
}

Locked<TaskStore>& the_store() {
  // Both live until the process ends, never destroyed: a run's reader may still wind up its
  // run while the application exits.
  static auto* store = new Locked<TaskStore>();  // taken alone, never with another store's lock
  return *store;
}

}  // namespace

TaskStoreGuard lock_tasks() {
  auto store = the_store().lock();
  store->holds += 1;
  return store;
}

void mark_notes_edited(TaskStore& store, std::vector<std::size_t> at) {
  store.note_edits = TaskStore::NoteEdits{store.holds, std::move(at)};
}

TasksFile tasks_file_of(const TaskStore& store) {
  return TasksFile{store.settings, store.tasks, store.dismissed, store.notes};
}

void write_tasks_file(TaskStore& store) {
  if (store.path.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(store.path.parent_path(), ignored);
  const auto edits = std::exchange(store.note_edits, std::nullopt);
  if (auto clear = clear_the_way(store); !clear) return report_failure(store, clear.error());
  // Edits made in the hold right after the last save, with this save's hold next, are all
  // that changed since the writer last went over every record.
  const bool only_edits = edits && edits->hold == store.written_hold + 1 && store.holds == edits->hold + 1;
  auto& w = store.writer;
  auto pieces = only_edits ? w.pieces_after_note_edits(store.settings, store.tasks, store.dismissed, store.notes, edits->at)
                           : w.pieces(store.settings, store.tasks, store.dismissed, store.notes);
  store.written_hold = store.holds;
  auto written = replace_file(store.path, pieces);
  if (!written) return report_failure(store, save_failure_reason(written.error()));
  store.on_disk = file_mark(store.path);
  g_save_alert.succeeded();
}

TasksView tasks_view(const TaskStore& store) {
  return TasksView{store.version, store.settings, store.tasks, store.dismissed, store.notes, save_failure(kTasksStore)};
}

void save_tasks() {
  std::optional<std::string> view;
  {
    auto store = lock_tasks();
    store->version += 1;
    const auto texts_before = store->writer.texts_made();
    write_tasks_file(*store);
    // The view's text is joined from the pieces the file write just refreshed, which costs
    // less than copying the store to serialize it after the lock; it is only built when
    // someone will receive it. When the write made the file's text, its pieces are joined as
    // found, for nothing changed in between.
    if (g_events_enabled.load() && has_host()) {
      auto& writer = store->writer;
      view = writer.texts_made() != texts_before
                 ? writer.view_text_after_text(store->version, store->settings, store->tasks, store->dismissed,
                                               store->notes, save_failure(kTasksStore))
                 : writer.view_text(store->version, store->settings, store->tasks, store->dismissed, store->notes,
                                    save_failure(kTasksStore));
    }
  }
  if (!view) return;
  if (has_host()) host().emit_json_to("main", "tasks://changed", *view);
  // The sent text's memory serves the next view. Only the writer's spare memory changes, so
  // the hold is not counted as one that may have changed the records.
  the_store().lock()->writer.give_back(std::move(*view));
}

void enable_task_events() { g_events_enabled.store(true); }

std::expected<Task, std::string> get_task(std::string_view id) {
  auto store = lock_tasks();
  for (const auto& task : store->tasks) {
    if (task.id == id) return task;
  }
  return std::unexpected("This task no longer exists");
}

std::string to_base36(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out += kDigits[value % 36];
    value /= 36;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string make_id(std::string_view prefix, std::uint32_t n) {
  // A clock set before 1970 gives the time part 0 rather than a negative number.
  std::int64_t now = std::max<std::int64_t>(now_ms(), 0);
  return fmt::format("{}-{}-{}", prefix, to_base36(static_cast<std::uint64_t>(now)), n);
}

std::string next_id(TaskStore& store, std::string_view prefix) {
  store.id_counter += 1;
  return make_id(prefix, store.id_counter);
}

bool deps_done(const std::vector<Task>& tasks, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == id; });
    if (it != tasks.end() && it->state != "done") return false;
  }
  return true;
}

}  // namespace hk
