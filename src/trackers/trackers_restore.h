// trackers_restore.h: filling the trackers store from its two files once, at start.
//
// Each file is all or nothing: one that exists but cannot be used is moved aside (so the
// next save cannot destroy it), logged, and its defaults are used; the other file still loads.
#pragma once

#include <filesystem>

namespace hk::trackers {

/// Loads <state_dir>/trackers.json and links.json into the trackers store and opens its
/// event slot. Never fails.
void restore_trackers_store(const std::filesystem::path& state_dir);

}  // namespace hk::trackers
