// sessions_watcher.h: what set-up calls to start the sessions watcher.
//
// Set-up finds the home folder (and logs why sessions are off when there is none) and then
// starts the one watcher thread here; a second call does nothing.
#pragma once

#include <filesystem>

namespace hk {

/// Starts the sessions watcher thread for the user's home folder, once per process.
void start_sessions_watcher(const std::filesystem::path& home);
/// Stops the watcher thread and waits for it (exit and tests).
void stop_sessions_watcher();

}  // namespace hk
