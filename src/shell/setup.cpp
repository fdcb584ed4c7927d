#include "shell/setup.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/config.h"
#include "core/files.h"
#include "core/log.h"
#include "core/os_release.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/time.h"
#include "meters/meters.h"
#include "programs/shell_path.h"
#include "shell/app_context.h"
#include "shell/exit.h"
#include "shell/save_notices.h"
#include "shell/shortcut_handler.h"
#include "shell/shortcuts.h"
#include "shell/switches.h"
#include "shell/tracker_wiring.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "tasks/hidden_sessions.h"
#include "tasks/task_folders.h"
#include "tasks/tasks.h"
#include "trackers/trackers.h"

#include "programs/previews.h"
#include "sessions/sessions_watcher.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

// The folder of config.json holds the stores. Without one they go to the private run-time
// folder, never to a shared temporary folder under a name anyone could guess.
fs::path state_folder() {
  fs::path parent = current_config_path().parent_path();
  if (!parent.empty()) return parent;
  return private_runtime_dir();
}

}  // namespace

meters::UpdateDeps update_deps() {
  meters::UpdateDeps deps;
  deps.endpoints = app_context().update_endpoints;
  deps.public_key = std::string(trim(app_context().update_pubkey));
  std::error_code ec;
  deps.executable = fs::read_symlink("/proc/self/exe", ec);
  deps.now_ms = [] { return now_ms(); };
  deps.on_required = [] {
    post_main([] {
      hide_launcher();
      show_main_window();
    });
  };
  deps.restart = [](const fs::path& binary) { restart_into(binary); };
  deps.pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  deps.fake = fake_update_mode();
  return deps;
}

namespace {

void setup_updates() {
  {
    auto state = meters::lock_update_state();
    state->current = app_context().version;
    state->fake = fake_update_mode().has_value();
  }
  if (auto note = meters::updater_setup_note(app_context().update_pubkey, fake_update_mode().has_value())) {
    log_line("updates: " + *note);
    meters::UpdateState copy;
    {
      auto state = meters::lock_update_state();
      state->note = *note;
      copy = *state;
    }
    meters::emit_update_state(copy);
  } else {
    meters::start_update_thread(update_deps());
  }
  // The switch counts only when the configuration in use loaded without an error.
  bool stats_on = false;
  {
    auto state = lock_config();
    stats_on = !state->error && state->config.stats.enabled;
  }
  meters::start_stats(stats_on, app_context().version);
}

}  // namespace

SetupEnv default_setup_env() {
  SetupEnv env;
  env.home = [] { return home_dir(); };
  env.warm_login_shell = warm_login_shell_path_and_log;
  env.trackers = tracker_deps_of_environment();
  env.meters = meter_addresses_of_environment();
  env.overview = overview_deps_of_environment();
  env.config = prepare_deps_of_environment();
  return env;
}

std::size_t path_entry_count(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), ':')) + 1;
}

void warm_login_shell_path_and_log() {
  auto path = login_shell_path();
  if (!path) return;
  log_line(fmt::format("login shell PATH has {} entries", path_entry_count(*path)));
}

HostHandlers shell_handlers() {
  HostHandlers handlers;
  handlers.on_window = on_window_event;
  handlers.on_tray_click = on_tray_click;
  handlers.on_tray_shown = on_tray_shown;
  handlers.on_menu = on_menu_event;
  handlers.on_shortcut = on_global_shortcut;
  handlers.on_second_instance = show_main_window;
  handlers.on_reopen = show_main_window;
  handlers.on_exit_requested = on_exit_requested;
  handlers.on_network_available = [] {
    meters::wake_claude_usage(meters::UsageMessage{meters::UsageMessage::Kind::NetworkChanged, {}});
  };
  return handlers;
}

void install_reload_hooks() {
  set_reload_hook(ReloadHook::RebuildTrayMenu, rebuild_tray_menu);
  set_reload_hook(ReloadHook::RegisterShortcuts, register_shortcuts);
  set_reload_hook(ReloadHook::WakePinger, meters::wake_pinger);
  set_reload_hook(ReloadHook::WakeClaudeUsage,
                  [] {
                    meters::wake_claude_usage(meters::UsageMessage{meters::UsageMessage::Kind::ConfigChanged, {}});
                  });
}

std::expected<void, std::string> setup_app(const SetupEnv& env) {
  Host& h = host();
  h.set_handlers(shell_handlers());
  // What the meters and the overview runs take from outside, before any of them can run.
  meters::install_meter_addresses(env.meters);
  kit::install_overview_deps(env.overview);

  // 1. A tray application: no taskbar entry until the canvas is shown.
  (void)h.set_activation_policy(ActivationPolicy::Accessory);

  // 2. The system's name, for the log only.
  if (auto os = os_pretty_name(env.os_release)) log_line("Linux " + *os);

  // 3 and 4. The configuration, installed before any thread that reads it starts. Temporary
  // copies of a save that was killed halfway go first; the stores share the folder.
  fs::path config_folder = config_path().parent_path();
  if (std::size_t removed = remove_stale_temp_files(config_folder)) {
    log_line(fmt::format("removed {} temporary files of an interrupted save from {}", removed, config_folder.string()));
  }
  // Every store's failing save reaches every window from the first save on.
  install_save_notices();
  install_config_state(prepare_config(env.config));
  install_reload_hooks();

  // 5. The tray menu.
  if (auto menu = h.set_tray_menu(build_tray_menu()); !menu) return std::unexpected(menu.error());
  h.set_tray_tooltip("Harborkit Voza");

  // 6. The pinger and the usage meter.
  meters::start_pinger();
  meters::start_claude_usage();

  // 7. Global shortcuts.
  if (auto service = h.start_shortcuts(); !service) {
    set_shortcut_service(false, service.error());
    log_line(fmt::format("global shortcut unavailable: {}", service.error()));
  } else {
    set_shortcut_service(true);
    register_shortcuts();
  }

  // 8. Watchers.
  start_config_watcher();
  auto home = env.home ? env.home() : std::nullopt;
  if (!home) {
    log_line("sessions: no home folder (neither HOME nor the password database names one), Claude Code and "
             "Codex sessions are off");
  } else {
    start_sessions_watcher(*home);
  }
  start_previews_clean_up();

  // 9 and 10. The stores.
  fs::path state_dir = state_folder();
  restore_task_store(state_dir, home.value_or(fs::path()));
  install_task_folder_check();
  install_hidden_sessions_store();
  trackers::install_tracker_deps(env.trackers);
  trackers::restore_trackers_store(state_dir);
  install_tracker_hooks();

  // 11. Updates and the usage record.
  setup_updates();

  // 12. The login-shell PATH, which may take seconds, on its own thread.
  if (env.warm_login_shell) spawn_blocking(env.warm_login_shell);

  // 13. The windows, all hidden, and the start line.
  std::string labels;
  for (const auto& definition : app_context().windows) {
    // A second launch during set-up may have made the canvas already.
    if (h.has_window(definition.label)) continue;
    if (auto made = h.create_window(definition); !made) return std::unexpected(made.error());
    labels += labels.empty() ? definition.label : ", " + definition.label;
  }
  log_line(fmt::format("started {} on linux, log file {}", app_context().version, log_file_path().string()));
  log_line(fmt::format("windows at launch: {}", labels));
  return {};
}

}  // namespace hk
