/*
 * Connects the command names the dispatcher knows to the functions that do the work.
 * register_task_commands installs the record readers and one body per command; a body reads its
 * arguments, calls the function and turns the outcome into JSON or an error text. It also sets the
 * starter that set_task_settings_blocking calls when automatic starting is switched on, so before
 * registration that switch only changes the setting. The starter has its own mutex, separate from
 * the task store's lock.
 */
#include "tasks/task_commands.h"

#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "tasks/note_images.h"
#include "tasks/notes.h"
#include "tasks/run_control.h"
#include "tasks/task_actions.h"
#include "tasks/task_create.h"
#include "tasks/task_parents.h"
#include "tasks/task_store.h"
#include "tasks/worktrees.h"

namespace hk {
namespace {

struct Starter {
  std::mutex mutex;  // guards start; copied out before it is called
  std::function<void()> start;
};

// Allocated once and never deleted, so the mutex and function stay usable even while static
// objects are destroyed at exit. The language makes the first call's initialization thread-safe.
Starter& starter() {
  static Starter* s = new Starter();
  return *s;
}

}  // namespace

CommandResult get_tasks() {
  TasksView view;
  {
    auto store = lock_tasks();
    view = tasks_view(*store);
  }
  // The JSON is built after the lock is released, so the view must not depend on the store staying
  // unchanged.
  return tasks_view_json(view);
}

CommandResult set_task_settings_blocking(std::optional<bool> auto_start, const std::optional<std::string>& claude_mode) {
  bool switched_on = false;
  {
    auto store = lock_tasks();
    const bool was_on = store->settings.auto_start;
    // An absent value leaves its setting as it was. A mode other than the two named below is
    // ignored without an error, and the returned view shows the mode still in force.
    if (auto_start) store->settings.auto_start = *auto_start;
    if (claude_mode && (*claude_mode == "auto" || *claude_mode == "acceptEdits")) {
      store->settings.claude_mode = *claude_mode;
    }
    // True only on a change from off to on. Setting it to on again, or changing just the mode,
    // does not call the starter.
    switched_on = !was_on && store->settings.auto_start;
    log_line(fmt::format("tasks: auto-advance {}, Claude runs in {}", store->settings.auto_start ? "on" : "off",
                         store->settings.claude_mode));
  }
  save_tasks();
  if (switched_on) {
    std::function<void()> start;
    {
      // The function is copied under the mutex and called without it. Called under the lock, a
      // starter that led back to set_ready_tasks_starter would deadlock, as std::mutex is not
      // recursive.
      std::lock_guard lock(starter().mutex);
      start = starter().start;
    }
    if (start) start();
  }
  // The view is taken last, so it includes changes the starter made to the store before returning.
  return get_tasks();
}

void set_ready_tasks_starter(std::function<void()> start) {
  std::lock_guard lock(starter().mutex);
  starter().start = std::move(start);
}

void register_task_commands() {
  set_ready_tasks_starter([] { start_ready_tasks(); });
  // A record reader only judges the value: it returns the error text, or nullopt when the record
  // is valid. The parsed record is dropped, and the command body reads it again for its own use.
  set_record_reader("NewTask", [](const Json& v) -> std::optional<std::string> {
    if (auto task = read_record<NewTask>(v); !task) return task.error();
    return std::nullopt;
  });
  set_record_reader("Extra", [](const Json& v) -> std::optional<std::string> {
    if (auto extra = read_record<Extra>(v); !extra) return extra.error();
    return std::nullopt;
  });
  // The commands below are asynchronous: the dispatcher runs them on the blocking pool.
  set_command_body("create_task", [](const Args& a) -> CommandResult {
    auto task = read_record<NewTask>(a.record("task"));
    if (!task) return std::unexpected(task.error());
    // A null "extra" keeps the default values; anything else must parse, or the command fails
    // before a task is created.
    Extra extra;
    if (const Json& given = a.record("extra"); !given.is_null()) {
      auto read = read_record<Extra>(given);
      if (!read) return std::unexpected(read.error());
      extra = std::move(*read);
    }
    auto made = create_task_blocking(*task, extra);
    if (!made) return std::unexpected(made.error());
    return task_json(*made);
  });
  set_command_body("task_action", [](const Args& a) -> CommandResult {
    auto done = task_action_blocking(a.text("id"), a.text("action"));
    if (!done) return std::unexpected(done.error());
    // Success carries no data here, so the answer is a JSON null; the caller sees the new state by
    // asking for the tasks.
    return Json(nullptr);
  });
  set_command_body("message_task", [](const Args& a) -> CommandResult {
    auto answer = steer_task(a.text("id"), a.text("text"));
    if (!answer) return std::unexpected(answer.error());
    // The answer is the delivery word from steer_task, which tells the caller whether the text was
    // added, sent live, queued or used to start a run.
    return Json(*answer);
  });
  set_command_body("continue_session", [](const Args& a) -> CommandResult {
    auto task = continue_session_blocking(a.text("agent"), a.text("cwd"), a.text("session"), a.text("title"),
                                          a.text("text"));
    if (!task) return std::unexpected(task.error());
    return task_json(*task);
  });
  // get_tasks already returns a CommandResult, so no result type is spelled out. Bodies that
  // return either std::unexpected or a JSON value must name it, because a lambda cannot deduce one
  // type from two.
  set_command_body("get_tasks", [](const Args&) { return get_tasks(); });
  set_command_body("set_task_settings", [](const Args& a) {
    // Both arguments are optional, so a caller can change one setting without knowing the other.
    return set_task_settings_blocking(a.opt_flag("auto"), a.opt_text("claudeMode"));
  });
  set_command_body("worktree_info", [](const Args& a) -> CommandResult {
    auto info = worktree_info(a.text("id"));
    if (!info) return std::unexpected(info.error());
    return write_record(*info);
  });
  set_command_body("merge_worktree", [](const Args& a) -> CommandResult {
    auto merged = merge_worktree(a.text("id"));
    if (!merged) return std::unexpected(merged.error());
    return write_record(*merged);
  });
  set_command_body("delete_worktree", [](const Args& a) -> CommandResult {
    auto deleted = delete_worktree(a.text("id"), a.flag("force"));
    if (!deleted) return std::unexpected(deleted.error());
    return Json(nullptr);
  });
  // The note commands pass their function's result straight on, errors included.
  set_command_body("add_note", [](const Args& a) { return add_note(a.text("owner"), a.text("kind"), a.text("md")); });
  set_command_body("update_note", [](const Args& a) { return update_note(a.text("id"), a.text("md")); });
  set_command_body("delete_note", [](const Args& a) { return delete_note(a.text("id")); });
  set_command_body("move_note",
                      [](const Args& a) { return move_note(a.text("id"), a.text("owner"), a.flag("copy")); });
  set_command_body("set_note_checked",
                      [](const Args& a) { return set_note_checked(a.texts("ids"), a.flag("checked")); });
  set_command_body("save_note_image", [](const Args& a) -> CommandResult {
    auto path = save_note_image_blocking(a.text("data"));
    if (!path) return std::unexpected(path.error());
    return Json(*path);
  });
  set_command_body("set_task_parent", [](const Args& a) {
    return set_task_parent(a.text("id"), a.opt_text("parent"), a.texts("deps"));
  });
}

}  // namespace hk
