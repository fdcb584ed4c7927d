// The window and system commands: thin bodies over the window helpers and the host.

#include <cmath>

#include <fmt/format.h>

#include "core/commands.h"
#include "core/log.h"
#include "platform/host.h"
#include "shell/exit.h"
#include "shell/placement.h"
#include "shell/text_cut.h"
#include "shell/shortcut_handler.h"
#include "shell/shortcuts.h"
#include "shell/windows.h"

namespace hk {
namespace {

// Gives null on every path, so the page never learns of a failed resize; only the log does.
CommandResult fit_launcher(double content_height) {
  Host& h = host();
  if (!h.has_window("launcher")) return Json(nullptr);
  double height = launcher_height_for(content_height);
  // A frame within 1 of the target in both directions counts as fitted: at height 400, a frame of
  // 720 by 400.6 is left alone, position and corners included. A frame that cannot be read goes on
  // to the resize.
  if (auto frame = h.window_frame("launcher");
      frame && std::abs(frame->width - 720) < 1 && std::abs(frame->height - height) < 1) {
    return Json(nullptr);
  }
  if (!h.set_window_size("launcher", 720, height)) {
    log_line("launcher: set_size failed: the window could not be resized");
    return Json(nullptr);
  }
  // The position is copied out in this one statement, so the lock is not held during the host call
  // below. With no position stored, the window is not moved.
  auto at = lock_launcher_position()->at;
  if (at) h.set_window_position("launcher", at->first, at->second);
  round_window("launcher", 20);
  return Json(nullptr);
}

}  // namespace

void register_window_commands() {
  set_command_body("hide_popover_window", [](const Args&) -> CommandResult {
    hide_popover();
    return Json(nullptr);
  });
  set_command_body("hide_launcher_window", [](const Args&) -> CommandResult {
    hide_launcher();
    return Json(nullptr);
  });
  set_command_body("fit_launcher", [](const Args& a) -> CommandResult { return fit_launcher(a.number("height")); });
  set_command_body("show_canvas", [](const Args&) -> CommandResult {
    show_main_window();
    return Json(nullptr);
  });
  set_command_body("canvas_shown", [](const Args&) -> CommandResult {
    bool visible = main_window_visible();
    // The page gets the visibility as this command's answer, so it is recorded as already
    // reported; report_main_shown then sends an event only once the visibility differs from it.
    set_main_reported(visible);
    return Json(visible);
  });
  set_command_body("quit_app", [](const Args& a) -> CommandResult {
    quit_application(fmt::format("a quit_app call from {}", a.label()));
    return Json(nullptr);
  });
  set_command_body("set_tray_badge", [](const Args& a) -> CommandResult {
    std::uint32_t count = a.u32("count");
    // A count of 0 clears the title instead of showing "0"; 3 shows "3".
    host().set_tray_title(count == 0 ? std::string() : std::to_string(count));
    return Json(nullptr);
  });
  set_command_body("desktop_notify", [](const Args& a) -> CommandResult {
    // The limits count characters, not bytes, so a title of 80 two-byte letters passes whole.
    auto shown = host().notify(first_chars(a.text("title"), 80), first_chars(a.text("body"), 240));
    if (!shown) {
      log_line(fmt::format("could not show a notification: {}", shown.error()));
      return std::unexpected(shown.error());
    }
    return Json(nullptr);
  });
  set_command_body("get_autostart", [](const Args&) -> CommandResult { return Json(host().autostart_enabled()); });
  set_command_body("set_autostart", [](const Args& a) -> CommandResult {
    bool on = a.flag("on");
    // On failure the error goes back to the caller before anything is logged as changed.
    if (auto set = host().set_autostart(on); !set) return std::unexpected(set.error());
    log_line(fmt::format("launch at login {}", on ? "on" : "off"));
    // Answers with the state read back from the host, not with the requested value.
    return Json(host().autostart_enabled());
  });
  register_shortcut_commands();
}

}  // namespace hk
