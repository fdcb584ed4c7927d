// single_instance.h: one running copy per user.
//
// The first launch listens on a socket in the user's private runtime folder (mode 0600, so
// only the same user reaches it); a later launch connects, knocks, reads the first one's
// answer (the browser host answers its address) and ends. A socket left by a crashed run is
// noticed (nobody answers) and replaced.
#pragma once

#include <filesystem>
#include <functional>

namespace hk {

#include <string>

enum class InstanceRole { First, Second };

struct InstanceClaim {
  InstanceRole role = InstanceRole::First;
  /// For the second instance: what the first one answered to the knock (may be empty).
  std::string answer;
};

/// Claims the instance socket at path. For the first instance on_second_launch runs (on a
/// listener thread) each time another launch knocks, and what it returns (one line at most
/// 4 KiB) is sent back; the second instance has knocked when the role is Second.
InstanceClaim claim_single_instance(const std::filesystem::path& socket_path,
                                    std::function<std::string()> on_second_launch);

}  // namespace hk
