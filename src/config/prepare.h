// prepare.h: the configuration at start, and the config watcher.
//
// prepare_config runs once in set-up, before the tray, the shortcuts or any window exist: a
// missing config.json is written from the older product's settings or the default menu,
// missing sections are added at every start, and the file is loaded (the default
// configuration with the error when it fails). The watcher polls config.json's modification
// time every 1.5 s and posts a reload to the main thread when it differs from the recorded
// one, also when the file was replaced by an older copy; a missing file is waited out.
#pragma once

#include <chrono>
#include <filesystem>

#include "config/config_state.h"

namespace hk {

/// What the start takes from outside; the shell's set-up fills it.
struct PrepareDeps {
  /// HARBORKIT_FIRST_RUN is exactly "1": an existing config.json still counts as a first run
  /// (nothing is imported or written for it).
  bool forced_first_run = false;
};
/// Decides first run and source, writes what a first run needs, fills missing sections and
/// loads. Never fails: problems are logged and the start goes on.
ConfigValues prepare_config(const PrepareDeps& deps = {});
/// Adds pinger, claudeUsage, launcher, canvas and stats when the top level lacks them.
void add_missing_sections(const std::filesystem::path& path);

/// One pass of the watcher: true when it saw a change and posted a reload.
bool check_config_once();
/// How often the watcher looks at config.json.
inline constexpr std::chrono::milliseconds kConfigPollEvery{1500};
/// Starts the watcher thread, looking every `every` (once; later calls do nothing).
void start_config_watcher(std::chrono::milliseconds every = kConfigPollEvery);
/// Stops the watcher thread and waits for it; a no-op when it is not running.
void stop_config_watcher();

}  // namespace hk
