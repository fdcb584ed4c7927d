// shortcut_handler.h: what the two global shortcuts do when pressed.
//
// The canvas shortcut shows a hidden canvas, focuses a visible one that lacks focus, and
// hides a focused one. The launcher shortcut toggles the launcher, placed on the monitor
// under the pointer; while an update is required it only shows the canvas. The launcher's
// position is kept so that fit_launcher can resize it in place.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/locked.h"

namespace hk {

/// The host's shortcut handler: the canonical accelerator of a pressed combination.
void on_global_shortcut(const std::string& accelerator);

/// Where the launcher shortcut last placed the launcher (logical points), behind its lock.
struct LauncherPosition {
  std::optional<std::pair<double, double>> at;
};
/// Exclusive access to the LauncherPosition until it goes out of scope.
using LauncherPositionGuard = Guard<LauncherPosition>;
[[nodiscard]] LauncherPositionGuard lock_launcher_position();

}  // namespace hk
