#include "tasks/task_commands.h"

#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "tasks/note_images.h"
#include "tasks/notes.h"
#include "tasks/run_control.h"
#include "tasks/task_parents.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

struct Starter {
  std::mutex mutex;  // guards start; copied out before it is called
  std::function<void()> start;
};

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
  return tasks_view_json(view);
}

CommandResult set_task_settings_blocking(std::optional<bool> auto_start, const std::optional<std::string>& claude_mode) {
  bool switched_on = false;
  {
    auto store = lock_tasks();
    const bool was_on = store->settings.auto_start;
    if (auto_start) store->settings.auto_start = *auto_start;
    if (claude_mode && (*claude_mode == "auto" || *claude_mode == "acceptEdits")) {
      store->settings.claude_mode = *claude_mode;
    }
    switched_on = !was_on && store->settings.auto_start;
    log_line(fmt::format("tasks: auto-advance {}, Claude runs in {}", store->settings.auto_start ? "on" : "off",
                         store->settings.claude_mode));
  }
  save_tasks();
  if (switched_on) {
    std::function<void()> start;
    {
      std::lock_guard lock(starter().mutex);
      start = starter().start;
    }
    if (start) start();
  }
  return get_tasks();
}

void set_ready_tasks_starter(std::function<void()> start) {
  std::lock_guard lock(starter().mutex);
  starter().start = std::move(start);
}

void register_task_commands() {
  set_ready_tasks_starter([] { start_ready_tasks(); });
  set_command_body("get_tasks", [](const Args&) { return get_tasks(); });
  set_command_body("set_task_settings", [](const Args& a) {
    return set_task_settings_blocking(a.opt_flag("auto"), a.opt_text("claudeMode"));
  });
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
