// records.h: the records of config.json and their defaults.
//
// config.json holds the user's menu (TrayItem, nested through "menu" items) and the settings
// of the terminal, the editor, the two menu-bar meters, the two global shortcuts and the
// anonymous usage record. Every field has a default, so a missing key or a missing section
// is never an error. In memory the records carry the same names as the file, texts as owned
// UTF-8 strings and intervals as u64. Each record is declared once below (json_record.h): the
// whole-file writer and the strict reader of config_reader.h follow from the declarations.
// The writer leaves out the optional texts that are none and a menu item's empty sub-menu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "core/text_limits.h"

namespace hk {

/// The host the pinger pings unless config.json names another.
inline constexpr const char* kDefaultPingHost = "www.google.com";

/// Caps on a menu item's texts, refused by the item's reader wherever an item is read: from
/// config.json (the whole file then counts as broken, as with any bad value), from the older
/// product's file and from the interface (core/text_limits.h). A title, an alias and a
/// browser's name are names a menu row shows; a command may be a short script; a link is a URL.
inline constexpr TextLimit kMenuTitleLimit = char_limit("title", 200);
inline constexpr TextLimit kMenuAliasLimit = char_limit("alias", 64);
inline constexpr TextLimit kMenuLinkLimit = kib_limit("link", 8);
inline constexpr TextLimit kMenuBrowserLimit = char_limit("browser name", 200);
inline constexpr TextLimit kMenuCommandLimit = kib_limit("command", 16);
/// The cap on the name of a folder that add_tray_item makes for a new item.
inline constexpr TextLimit kMenuFolderLimit = char_limit("folder name", 200);

/// One entry of the user's menu: "url", "command", "script", "menu" or "separator" (the type
/// is not checked on load; an unknown type is refused only when the item is run).
struct TrayItem {
  std::string type;
  std::string title;
  std::optional<std::string> alias;
  std::optional<std::string> url;
  std::optional<std::string> browser_name;  // "browserName"
  std::optional<std::string> command;
  std::vector<TrayItem> items;
  bool operator==(const TrayItem&) const = default;
};

struct PingerConfig {
  bool enabled = true;
  std::string url = kDefaultPingHost;
  std::uint64_t ping_interval = 500;  // "pingInterval", milliseconds
  bool operator==(const PingerConfig&) const = default;
};

struct ClaudeUsageConfig {
  bool enabled = true;
  std::string display_metric = "five_hour";  // "displayMetric"
  bool compact = false;
  std::uint64_t poll_interval_ms = 300000;  // "pollIntervalMs"
  std::string org_id;                       // "orgId"
  bool operator==(const ClaudeUsageConfig&) const = default;
};

struct LauncherConfig {
  bool enabled = true;
  std::string shortcut = "Alt+Space";
  bool operator==(const LauncherConfig&) const = default;
};

struct CanvasConfig {
  std::string shortcut = "Alt+Shift+D";
  bool operator==(const CanvasConfig&) const = default;
};

struct StatsConfig {
  bool enabled = true;
  bool operator==(const StatsConfig&) const = default;
};

/// The whole of config.json.
struct AppConfig {
  std::vector<TrayItem> items;
  std::string terminal_app = "Terminal";    // "terminalApp"
  std::optional<std::string> editor_app;    // "editorApp"; null and missing both mean none
  PingerConfig pinger;
  ClaudeUsageConfig claude_usage;           // "claudeUsage"
  LauncherConfig launcher;
  CanvasConfig canvas;
  StatsConfig stats;
  bool operator==(const AppConfig&) const = default;
};

constexpr auto json_record(std::type_identity<TrayItem>) {
  return record("TrayItem", field("type", &TrayItem::type),
                field("title", &TrayItem::title).with(capped(kMenuTitleLimit)),
                field("alias", &TrayItem::alias).omit_absent().with(capped(kMenuAliasLimit)),
                field("url", &TrayItem::url).omit_absent().with(capped(kMenuLinkLimit)),
                field("browserName", &TrayItem::browser_name).omit_absent().with(capped(kMenuBrowserLimit)),
                field("command", &TrayItem::command).omit_absent().with(capped(kMenuCommandLimit)),
                field("items", &TrayItem::items).omit_absent());
}

constexpr auto json_record(std::type_identity<PingerConfig>) {
  return record("PingerConfig", field("enabled", &PingerConfig::enabled), field("url", &PingerConfig::url),
                field("pingInterval", &PingerConfig::ping_interval));
}

constexpr auto json_record(std::type_identity<ClaudeUsageConfig>) {
  using C = ClaudeUsageConfig;
  return record("ClaudeUsageConfig", field("enabled", &C::enabled), field("displayMetric", &C::display_metric),
                field("compact", &C::compact), field("pollIntervalMs", &C::poll_interval_ms),
                field("orgId", &C::org_id));
}

constexpr auto json_record(std::type_identity<LauncherConfig>) {
  return record("LauncherConfig", field("enabled", &LauncherConfig::enabled),
                field("shortcut", &LauncherConfig::shortcut));
}

constexpr auto json_record(std::type_identity<CanvasConfig>) {
  return record("CanvasConfig", field("shortcut", &CanvasConfig::shortcut));
}

constexpr auto json_record(std::type_identity<StatsConfig>) {
  return record("StatsConfig", field("enabled", &StatsConfig::enabled));
}

constexpr auto json_record(std::type_identity<AppConfig>) {
  return record("AppConfig", field("items", &AppConfig::items), field("terminalApp", &AppConfig::terminal_app),
                // null and a missing key both mean no editor; none is left out.
                field("editorApp", &AppConfig::editor_app).omit_absent(), field("pinger", &AppConfig::pinger),
                field("claudeUsage", &AppConfig::claude_usage), field("launcher", &AppConfig::launcher),
                field("canvas", &AppConfig::canvas), field("stats", &AppConfig::stats));
}

/// The desktop's terminal program in a PATH value: the program x-terminal-emulator stands for
/// (by its name when that name is in PATH, else by its path), else the first of gnome-terminal,
/// konsole, xfce4-terminal and xterm found; nothing when there is none.
std::optional<std::string> desktop_terminal(const std::string& path_value);
/// The menu a first run writes when there is nothing to import. Its clipboard example uses the
/// clipboard tool of the running session (`wl-copy` on Wayland, `xclip` or `xsel` on X11) and,
/// when none is installed, says which one it needs when it runs. Its `terminalApp` names the
/// desktop's terminal, or "Terminal" (the system's choice at each run) when none is found.
AppConfig default_config();
/// How many runnable items a menu holds: separators count 0, a "menu" counts its own
/// sub-items, every other item counts 1.
std::uint64_t count_items(const std::vector<TrayItem>& items);

}  // namespace hk
