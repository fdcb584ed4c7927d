#include "shell/windows.h"

#include "core/commands.h"
#include "platform/host.h"

namespace hk {

void show_main_window() {
  Host& h = host();
  if (!h.has_window("main")) return;
  h.show_window("main");
  h.unminimize_window("main");
  h.focus_window("main");
}

void register_window_commands() {
  set_command_body("show_canvas", [](const Args&) -> CommandResult {
    show_main_window();
    return Json(nullptr);
  });
  set_command_body("canvas_shown", [](const Args&) -> CommandResult {
    return Json(host().is_visible("main").value_or(false));
  });
}

}  // namespace hk
