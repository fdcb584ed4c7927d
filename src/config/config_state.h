// config_state.h: the configuration in use, its reload and the interface's view of it.
//
// The configuration in use is one process-wide value behind one lock. Set-up fills it once with
// install_config_state(prepare_config()); reaching it before that is a programming error.
// Holders copy what they need and unlock before calling into anything else; only
// reload_config reads and parses the file under the lock. reload_config keeps the last good
// configuration when the file has an error, then runs the reload hooks (menu rebuild,
// shortcuts, meter wakes) that the higher subsystems install at set-up, and emits
// "config://changed" with the TrayConfig to every window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/records.h"
#include "core/json.h"
#include "core/locked.h"

namespace hk {

/// The configuration in use and what goes with it, as prepare_config builds them.
struct ConfigValues {
  std::filesystem::path path;             // config.json; never changes after set-up
  AppConfig config;                       // the last configuration that loaded without error
  std::optional<std::string> error;       // the text of the last failed load
  std::string source = "file";            // "harborkit2", "default" or "file"
  bool first_run = false;
  std::optional<FileTime> mtime;          // config.json's time recorded at the last load
  /// The document of an edit that could not be written: while it is set it is the
  /// configuration in use, edits apply to it and reloads read it instead of the file, so the
  /// change is kept in the app until a save works.
  std::optional<Json> unsaved;
};

/// Installs the values as the configuration in use (a later call replaces them).
void install_config_state(ConfigValues values);
/// Locks the configuration in use; aborts when install_config_state has not run. Its lock is
/// never held while another lock is taken (the shortcut registry's included) or while another
/// subsystem is called.
[[nodiscard]] Guard<ConfigValues> lock_config();
bool has_config_state();
/// config.json's path, copied under the lock.
std::filesystem::path current_config_path();

/// The steps that follow every reload, in this order; each is filled at set-up by the
/// subsystem that owns it and skipped while empty.
enum class ReloadHook { RebuildTrayMenu, RegisterShortcuts, WakePinger, WakeClaudeUsage };
void set_reload_hook(ReloadHook which, std::function<void()> fn);

/// The older product's menu, when there is one to import.
struct OldMenuInfo {
  std::string path;
  std::uint64_t items = 0;
};

/// The interface's view of the configuration.
struct TrayConfig {
  std::string path;
  std::string source;
  std::vector<TrayItem> items;
  std::string terminal_app;
  std::optional<std::string> error;
  std::optional<OldMenuInfo> harborkit2;
  bool first_run = false;
};

constexpr auto json_record(std::type_identity<OldMenuInfo>) {
  return record("OldMenuInfo", field("path", &OldMenuInfo::path), field("items", &OldMenuInfo::items));
}

constexpr auto json_record(std::type_identity<TrayConfig>) {
  return record("TrayConfig", field("path", &TrayConfig::path), field("source", &TrayConfig::source),
                field("items", &TrayConfig::items), field("terminalApp", &TrayConfig::terminal_app),
                field("error", &TrayConfig::error), field("harborkit2", &TrayConfig::harborkit2),
                field("firstRun", &TrayConfig::first_run));
}

/// {path, source, items, terminalApp, error, harborkit2, firstRun} in this order.
Json tray_config_json(const TrayConfig& tray);
/// The current view; looks for the older product's file on every call.
TrayConfig get_tray_config();
/// Reads config.json again (keeping the last good configuration on an error; reading the
/// unsaved document instead while an edit is kept in the app only), runs the reload hooks,
/// emits "config://changed" and returns the new view. Main thread.
TrayConfig reload_config();

}  // namespace hk
