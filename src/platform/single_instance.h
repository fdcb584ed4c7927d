// single_instance.h: one running copy per user.
//
// The first launch listens on a socket in the user's private runtime folder; a later launch
// connects, asks the first to show its main window, and ends. A socket left by a crashed run
// is noticed (nobody answers) and replaced.
#pragma once

#include <filesystem>
#include <functional>

namespace hk {

enum class InstanceRole { First, Second };

/// Claims the instance socket at path. For the first instance on_second_launch runs (on a
/// listener thread) each time another launch knocks; the second instance has knocked when
/// this returns Second.
InstanceRole claim_single_instance(const std::filesystem::path& socket_path, std::function<void()> on_second_launch);

}  // namespace hk
