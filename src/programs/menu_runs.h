// menu_runs.h: running one of the user's menu items (a link, a terminal command, a script).
//
// The item is always a private copy, taken from the configuration under its lock (or sent
// whole by the interface), so a reload during a run changes nothing. A "command" opens in
// the user's terminal, a "script" runs silently through the user's login shell with the
// login-shell PATH and is waited for, a "url" goes to the default browser or to the named
// browser program with the address as one argument. Every run writes one log line.
//
// Script runs are tracked like agent runs: stop_menu_runs, called on the way out, stops the
// process group of every script still running and refuses new ones, so quitting never waits
// on a script and nothing a script started outlives the application. What a script that
// already ended left running in the background is the user's and stays.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "config/records.h"

namespace hk {

/// The longest error text a failed script gives (characters).
inline constexpr std::size_t kScriptErrorChars = 300;

/// The item's command trimmed; "missing command" when absent or blank.
[[nodiscard]] std::expected<std::string, std::string> item_command(const TrayItem& item);
/// A copy of the configured item at an index path; "menu item not found" when there is none.
[[nodiscard]] std::expected<TrayItem, std::string> find_tray_item(const std::vector<std::size_t>& path);
/// `terminalApp` of the configuration in use ("Terminal" before one is installed).
[[nodiscard]] std::string configured_terminal_app();

/// Runs `$SHELL -lc command` silently and waits; fails with its trimmed standard error, cut
/// to 300 characters, or with the start error's text. Once stop_menu_runs ran it fails with
/// kMenuRunQuittingText without starting anything.
[[nodiscard]] std::expected<void, std::string> run_script(const std::string& command);
/// Opens an address in the default browser, or in the named browser program.
[[nodiscard]] std::expected<void, std::string> open_url_with(const std::string& url,
                                                             const std::optional<std::string>& browser_name);
/// Runs one item with this terminal program and logs "ran {} ({})" or "{} failed: {}".
[[nodiscard]] std::expected<void, std::string> run_action(const TrayItem& item, const std::string& terminal_app);
/// The same with the configuration's terminal program.
[[nodiscard]] std::expected<void, std::string> run_action(const TrayItem& item);

/// The error of a script stopped, or refused, because the application is quitting.
inline constexpr std::string_view kMenuRunQuittingText = "Harborkit Voza is quitting.";
/// Refuses new script runs, stops the process group of every running one (SIGTERM, then
/// SIGKILL after 1.5 s) and waits up to `wait` for their runs to end. Answers how many runs it
/// stopped.
std::size_t stop_menu_runs(std::chrono::milliseconds wait = std::chrono::seconds(5));
/// Lets scripts run again after stop_menu_runs; a process that went on after a stop (a test
/// program whose next test runs items) calls it.
void resume_menu_runs();

}  // namespace hk
