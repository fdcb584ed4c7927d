// setup.h: the set-up steps that run once before any window exists.
//
// setup_app turns the application into a tray application, prepares and installs the
// configuration, puts up the tray menu, starts the background services, registers the global
// shortcuts, restores the task and tracker stores, sets up the update state, starts the
// login-shell PATH warm-up, creates the windows hidden and logs the start line, always in
// this order. A failure to put up the tray menu or to create a window ends set-up with that
// error (the program then stops); every other problem is logged and set-up goes on.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/prepare.h"
#include "kit/overview_agents.h"
#include "meters/addresses.h"
#include "meters/update_check.h"
#include "trackers/tracker_http.h"
#include "platform/host.h"

namespace hk {

/// What set-up asks of the machine; tests replace single entries.
struct SetupEnv {
  std::function<std::optional<std::filesystem::path>()> home;  // the user's home folder
  std::filesystem::path os_release = "/etc/os-release";
  std::function<void()> warm_login_shell;  // the body of the warm-up thread
  trackers::TrackerDeps trackers;          // what tracker requests start from
  meters::MeterAddresses meters = meters::built_in_addresses();  // where the meters' requests go
  kit::OverviewDeps overview;              // the overview runs' fake mode
  PrepareDeps config;                      // what the configuration's start takes
};
/// The machine's own answers.
SetupEnv default_setup_env();

/// The update service's dependencies: the build's manifest address and key, the running
/// binary, the main window and the restart through the clean exit.
meters::UpdateDeps update_deps();

/// Runs the set-up steps on the main thread.
[[nodiscard]] std::expected<void, std::string> setup_app(const SetupEnv& env = default_setup_env());

/// The handlers the application gives the host: windows, tray, menu, shortcuts, second
/// launch, reopen and exit requests.
HostHandlers shell_handlers();
/// Installs the steps that follow every configuration reload (menu, shortcuts, meters).
void install_reload_hooks();

/// How many entries a PATH text has: pieces between colons, empty ones included.
std::size_t path_entry_count(std::string_view path);
/// The warm-up thread's body: asks the login shell's PATH once and logs its entry count.
void warm_login_shell_path_and_log();

}  // namespace hk
