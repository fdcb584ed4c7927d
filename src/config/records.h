// records.h: the records of config.json and their defaults.
//
// config.json holds the user's menu (TrayItem, nested through "menu" items) and the settings
// of the terminal, the editor, the two menu-bar meters, the two global shortcuts and the
// anonymous usage record. Every field has a default, so a missing key or a missing section
// is never an error; the strict reading rules live in config_reader.h. In memory the records
// carry the same names as the file, texts as owned UTF-8 strings and intervals as u64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hk {

/// The host the pinger pings unless config.json names another.
inline constexpr const char* kDefaultPingHost = "www.google.com";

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

/// The menu a first run writes when there is nothing to import. Its clipboard example uses
/// `xclip -selection clipboard` when xclip is on the PATH, else `wl-copy`.
AppConfig default_config();
/// How many runnable items a menu holds: separators count 0, a "menu" counts its own
/// sub-items, every other item counts 1.
std::uint64_t count_items(const std::vector<TrayItem>& items);

}  // namespace hk
