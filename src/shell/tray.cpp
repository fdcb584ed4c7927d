#include "shell/tray.h"

#include <atomic>
#include <expected>

#include <fmt/format.h>

#include "config/config.h"
#include "core/log.h"
#include "core/text.h"
#include "meters/services.h"
#include "meters/usage_page.h"
#include "platform/host.h"
#include "programs/editors.h"
#include "meters/update_state.h"
#include "shell/exit.h"
#include "shell/placement.h"
#include "shell/shortcuts.h"
#include "shell/text_cut.h"
#include "shell/shortcut_keys.h"
#include "shell/windows.h"

namespace hk {
namespace {

// Whether the host has spoken about the tray yet, and whether the canvas carries the notice.
std::atomic<bool> g_tray_told{false};
std::atomic<bool> g_tray_notice{false};

MenuEntry item(std::string id, std::string text) { return MenuEntry::item(std::move(id), std::move(text)); }
MenuEntry separator() { return MenuEntry::separator(); }
MenuEntry check(std::string id, std::string text, bool checked) {
  return MenuEntry::check(std::move(id), std::move(text), checked);
}

MenuEntry submenu(std::string id, std::string text, std::vector<MenuEntry> children) {
  MenuEntry e = item(std::move(id), std::move(text));
  e.kind = MenuEntry::Kind::Submenu;
  e.children = std::move(children);
  return e;
}

// Runs one configuration action of the menu; a failure is logged and the menu rebuilt, so a
// check item the user just toggled shows the unchanged setting again.
void config_action(const std::string& id, std::expected<void, std::string> done) {
  if (done) return;
  log_line(fmt::format("menu action {} failed: {}", id, done.error()));
  rebuild_tray_menu();
}

// A desktop with no program registered for JSON files will not open config.json. The
// configured code editor or a text editor on PATH opens it then; when none does, a
// notification gives the file's path, since a menu item that does nothing tells nobody why.
std::expected<void, std::string> edit_config_file() {
  auto opened = open_config();
  if (opened) return {};
  log_line(fmt::format("config: the desktop did not open config.json: {}", opened.error()));
  auto fallback = open_in_text_editor(current_config_path());
  if (fallback) return {};
  if (auto shown = host().notify("Could not open config.json", fallback.error()); !shown) {
    log_line(fmt::format("could not show a notification: {}", shown.error()));
  }
  return fallback;
}

}  // namespace

std::vector<MenuEntry> tray_menu_entries(const TrayMenuInputs& in) {
  std::vector<MenuEntry> menu;
  MenuEntry open = item("open-canvas", "Open Canvas");
  std::string accel(trim(in.canvas_shortcut));
  if (parse_accelerator(accel)) open.accelerator = accel;
  menu.push_back(std::move(open));
  menu.push_back(separator());
  if (in.config_error) {
    MenuEntry error = item("config-error", fmt::format("Config error: {}", first_chars(*in.config_error, 60)));
    error.enabled = false;
    menu.push_back(std::move(error));
  }
  menu.push_back(submenu("config", "Menu Config",
                         {item("config-edit", "Edit config.json…"), item("config-reveal", "Show in Files"),
                          item("config-reload", "Reload"), separator(),
                          item("config-import", "Import from Harborkit 2")}));
  menu.push_back(submenu("extras", "Tray Extras",
                         {check("toggle-pinger", "Pinger", in.pinger_on),
                          check("toggle-claude", "Claude Usage", in.claude_on)}));
  menu.push_back(separator());
  MenuEntry quit = item("quit", "Quit Harborkit Voza");
  quit.accelerator = "Ctrl+Q";
  menu.push_back(std::move(quit));
  return menu;
}

std::vector<MenuEntry> build_tray_menu() {
  TrayMenuInputs in;
  {
    auto state = lock_config();
    in.config_error = state->error;
    in.pinger_on = state->config.pinger.enabled;
    in.claude_on = state->config.claude_usage.enabled;
    in.canvas_shortcut = state->config.canvas.shortcut;
  }
  return tray_menu_entries(in);
}

void rebuild_tray_menu() {
  if (auto set = host().set_tray_menu(build_tray_menu()); !set) {
    log_line(fmt::format("could not set tray menu: {}", set.error()));
  }
}

void on_menu_event(const std::string& id) {
  if (id == "quit") {
    quit_application("the tray menu's Quit");
    return;
  }
  if (meters::update_required()) {
    show_main_window();
    return;
  }
  static constexpr std::string_view kMetric = "claude-metric-";
  if (id == "open-canvas") {
    show_main_window();
  } else if (id == "config-edit") {
    config_action(id, edit_config_file());
  } else if (id == "config-reveal") {
    config_action(id, reveal_config());
  } else if (id == "config-reload") {
    (void)reload_config();
  } else if (id == "config-import") {
    auto imported = import_from_harborkit2();
    config_action(id, imported ? std::expected<void, std::string>{} : std::unexpected(imported.error()));
  } else if (id == "toggle-pinger") {
    config_action(id, set_pinger_enabled(!pinger_enabled()));
  } else if (id == "pinger-hide") {
    config_action(id, set_pinger_enabled(false));
  } else if (id == "pinger-refresh") {
    meters::wake_pinger();
  } else if (id == "toggle-claude") {
    config_action(id, set_claude_usage_value("enabled", Json(!claude_usage_enabled())));
  } else if (id == "claude-hide") {
    config_action(id, set_claude_usage_value("enabled", Json(false)));
  } else if (id == "claude-compact") {
    config_action(id, set_claude_usage_value("compact", Json(!claude_usage_compact())));
  } else if (id.starts_with(kMetric)) {
    config_action(id, set_claude_usage_value("displayMetric", Json(id.substr(kMetric.size()))));
  } else if (id == "claude-refresh") {
    meters::wake_claude_usage(meters::UsageMessage{meters::UsageMessage::Kind::Refresh, {}});
  } else if (id == "claude-login") {
    meters::open_claude_sign_in();
  }
}

void on_tray_click(double x, double y) {
  if (meters::update_required()) {
    show_main_window();
    return;
  }
  Host& h = host();
  if (!h.has_window("popover")) return;
  if (h.is_visible("popover").value_or(false)) {
    hide_popover();
    return;
  }
  // A click right after the popover hid is the click that took the focus from it, unless the
  // focus went to another program's window: then this click is a new one and must open it.
  if (popover_hidden_recently() && !h.focus_elsewhere()) {
    log_line("popover: a click right after it hid is the one that hid it; not opened again");
    return;
  }
  auto frame = h.window_frame("popover");
  if (!frame) {
    log_line("popover: could not read its size, not moving it");
  } else {
    // Without the item's own rectangle the click point stands for the icon.
    Rect icon = h.tray_rect().value_or(Rect{x, y, 0, 0});
    auto at = place_popover(icon, frame->width, frame->height, h.monitors());
    if (!h.set_window_position("popover", at.first, at.second)) {
      log_line("popover: set_position failed: the window could not be moved");
    }
  }
  round_window("popover", 14);
  h.show_window("popover");
  h.focus_window("popover");
  h.emit_to("popover", "popover://shown", Json(nullptr));
}

std::string unseen_tray_notice(const Json& shortcuts) {
  std::vector<std::string> ways;
  auto way = [&](const char* which, const char* what) {
    if (!shortcuts.contains(which) || !shortcuts[which].is_object()) return;
    const Json& slot = shortcuts[which];
    if (!slot.value("on", false) || !slot.value("problem", Json()).is_null()) return;
    std::string label = slot.value("label", "");
    if (!label.empty()) ways.push_back(fmt::format("{} ({})", label, what));
  };
  way("launcher", "the launcher");
  way("canvas", "this canvas");
  std::string text = "No tray on this desktop shows the Harborkit Voza icon. ";
  if (ways.empty()) return text + "Start Harborkit Voza again to bring this window back.";
  std::string keys = ways[0];
  if (ways.size() > 1) keys += " and " + ways[1];
  return text + fmt::format("Reach it with {}, or start Harborkit Voza again to bring this window back.", keys);
}

void on_tray_shown(bool shown) {
  bool first = !g_tray_told.exchange(true);
  Host& h = host();
  if (shown) {
    if (g_tray_notice.exchange(false)) h.set_window_notice("main", "");
    return;
  }
  if (!first) return;
  // Nothing on screen would tell that the application runs: the canvas opens and says how
  // to reach it again.
  log_line("tray: no tray shows the icon; opening the canvas, which says how to reach Harborkit Voza");
  show_main_window();
  h.set_window_notice("main", unseen_tray_notice(shortcut_status()));
  g_tray_notice.store(true);
}

void reset_tray_state() {
  g_tray_told.store(false);
  g_tray_notice.store(false);
}

}  // namespace hk
