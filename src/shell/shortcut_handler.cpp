/*
 * Turns a pressed combination into window changes. The accelerator text is parsed back into a
 * combination and compared with what each registry slot holds, and the matching toggle then asks
 * the host for the window's current state. No open-or-closed flag is kept here; the one thing
 * remembered is the launcher's last position, behind its own lock.
 */
#include "shell/shortcut_handler.h"

#include "core/log.h"
#include "meters/update_state.h"
#include "platform/host.h"
#include "shell/placement.h"
#include "shell/shortcuts.h"
#include "shell/windows.h"

namespace hk {
namespace {

void toggle_canvas() {
  Host& h = host();
  // A host that cannot tell whether the window is visible counts as hidden, so the press shows the
  // canvas.
  if (!h.has_window("main") || !h.is_visible("main").value_or(false)) {
    show_main_window();
    return;
  }
  if (h.is_focused("main").value_or(false)) {
    hide_main_window();
    return;
  }
  show_main_window();
}

void toggle_launcher() {
  if (meters::update_required()) {
    show_main_window();
    return;
  }
  Host& h = host();
  if (!h.has_window("launcher")) return;
  if (h.is_visible("launcher").value_or(false)) {
    hide_launcher();
    return;
  }
  hide_popover();
  auto frame = h.window_frame("launcher");
  double width = frame ? frame->width : 720;
  double height = frame ? frame->height : 460;
  auto pointer = h.cursor_position().value_or(std::pair<double, double>{0, 0});
  auto at = place_launcher(pointer, width, height, h.monitors());
  // Recorded before the move is tried, so it holds the chosen place even when the host refuses the
  // move.
  lock_launcher_position()->at = at;
  if (!h.set_window_position("launcher", at.first, at.second)) {
    log_line("launcher: set_position failed: the window could not be moved");
  }
  round_window("launcher", 20);
  h.show_window("launcher");
  h.focus_window("launcher");
  h.emit_to("launcher", "launcher://shown", Json(nullptr));
}

}  // namespace

LauncherPositionGuard lock_launcher_position() {
  static Locked<LauncherPosition> position;  // taken alone and only for a moment
  return position.lock();
}

void on_global_shortcut(const std::string& accelerator) {
  auto pressed = parse_accelerator(accelerator);
  if (!pressed) return;
  std::optional<ShortcutAction> action;
  {
    // The guard's block ends before a toggle runs, so window calls never happen under the registry
    // lock. A slot with nothing registered has an empty combo and cannot match.
    auto registry = lock_shortcuts();
    if ((*registry)[ShortcutAction::Canvas].combo == *pressed) {
      action = ShortcutAction::Canvas;
    } else if ((*registry)[ShortcutAction::Launcher].combo == *pressed) {
      action = ShortcutAction::Launcher;
    }
  }
  if (action == ShortcutAction::Canvas) toggle_canvas();
  if (action == ShortcutAction::Launcher) toggle_launcher();
}

}  // namespace hk
