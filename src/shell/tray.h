// tray.h: the tray item's menu, its menu events and the left click on the item.
//
// The menu is built from the configuration in use (the error of the last failed load,
// the two meters' switches, the canvas shortcut as an accelerator) and rebuilt after every
// reload. A left click toggles the popover under the icon; a click less than 350 ms after the
// popover hid (it hides when it loses focus, which the click itself may have caused) does
// nothing. While an update is required every menu entry but "quit" and every click only show
// the canvas.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace hk {

/// What the menu shows of the configuration.
struct TrayMenuInputs {
  std::optional<std::string> config_error;
  bool pinger_on = true;
  bool claude_on = true;
  std::string canvas_shortcut;
};

/// The menu for these inputs.
std::vector<MenuEntry> tray_menu_entries(const TrayMenuInputs& inputs);
/// The menu for the configuration in use (read under lock_config).
std::vector<MenuEntry> build_tray_menu();
/// Builds the menu again and hands it to the host; a failure is logged.
void rebuild_tray_menu();
/// The handler of every menu entry of the application's tray items.
void on_menu_event(const std::string& id);
/// The handler of a left click on the tray item at a screen point.
void on_tray_click(double x, double y);
/// The sentence the canvas shows when no tray shows the icon: how to reach the application,
/// from the shortcuts' status (as shortcut_status() gives it).
std::string unseen_tray_notice(const Json& shortcuts);
/// The handler of the host's word on whether a tray shows the icon. When none does at start,
/// the canvas opens and says how to reach the application; the notice goes once a tray shows it.
void on_tray_shown(bool shown);
/// Forgets what on_tray_shown has seen (tests).
void reset_tray_state();

}  // namespace hk
