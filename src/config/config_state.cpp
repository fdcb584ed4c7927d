/*
 * Holds the process-wide configuration behind one lock and replaces it on reload. A reload swaps
 * in the new values or records the error, releases the lock, runs the hooks in enum order and then
 * sends the fresh view to the windows. install_config_state has to run before anything that locks
 * the configuration.
 */
#include "config/config_state.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "config/config_writer.h"
#include "config/old_config.h"
#include "core/log.h"
#include "core/store_saves.h"
#include "core/text.h"
#include "platform/host.h"

namespace hk {
namespace {

// The configuration lives for the whole process; installing only replaces its values.
Locked<ConfigValues> g_state;
std::atomic<bool> g_installed{false};

std::mutex g_hooks_mutex;  // guards g_hooks; never held while a hook runs
std::array<std::function<void()>, 4> g_hooks;

void run_reload_hooks() {
  std::array<std::function<void()>, 4> hooks;
  {
    std::lock_guard lock(g_hooks_mutex);
    // Running copies lets a hook call set_reload_hook without deadlocking on this mutex.
    hooks = g_hooks;
  }
  for (const auto& hook : hooks) {
    if (hook) hook();
  }
}

}  // namespace

void install_config_state(ConfigValues values) {
  *g_state.lock() = std::move(values);
  // Set after the values are stored, so whoever sees true finds them in place.
  g_installed = true;
  // A failed save was about the configuration this one replaces.
  save_worked(kConfigStore);
}

Guard<ConfigValues> lock_config() {
  if (!g_installed) {
    std::fputs("lock_config() reached before set-up installed it\n", stderr);
    std::abort();
  }
  return g_state.lock();
}

bool has_config_state() { return g_installed; }

std::filesystem::path current_config_path() {
  auto state = lock_config();
  return state->path;
}

void set_reload_hook(ReloadHook which, std::function<void()> fn) {
  std::lock_guard lock(g_hooks_mutex);
  // The enum value is the slot, so a new ReloadHook also needs a larger g_hooks.
  g_hooks[static_cast<std::size_t>(which)] = std::move(fn);
}

Json tray_config_json(const TrayConfig& tray) { return write_record(tray); }

TrayConfig get_tray_config() {
  TrayConfig tray;
  // The search for the old file runs before the lock is taken, so others do not wait for it.
  if (auto old = find_old_config()) {
    tray.harborkit2 = OldMenuInfo{utf8_lossy(old->first.string()), count_items(old->second)};
  }
  auto state = lock_config();
  tray.path = utf8_lossy(state->path.string());
  tray.source = state->source;
  tray.items = state->config.items;
  tray.terminal_app = state->config.terminal_app;
  tray.error = state->error;
  tray.first_run = state->first_run;
  return tray;
}

TrayConfig reload_config() {
  {
    auto state = lock_config();
    // Taken before the read: if the file changes in between, the recorded time is the older one
    // and the change still shows as a difference.
    state->mtime = file_mtime(state->path);
    // The unsaved document is turned into text and back so that it passes the same strict checks
    // as a file.
    auto loaded = state->unsaved ? check_config_text(config_text(*state->unsaved)) : load_config(state->path);
    if (!loaded) {
      log_line("config error, keeping the last good menu: " + loaded.error());
      state->error = loaded.error();
    } else {
      log_line(fmt::format("config reloaded ({} items)", loaded->items.size()));
      state->config = std::move(*loaded);
      state->error.reset();
    }
  }
  // The lock is released by now; a hook that calls lock_config would otherwise block on it.
  run_reload_hooks();
  TrayConfig tray = get_tray_config();
  if (has_host()) host().emit_all("config://changed", tray_config_json(tray));
  return tray;
}

}  // namespace hk
