// placement.h: where the popover and the launcher open, as pure functions of the screen.
//
// All lengths are logical points, as the host reports monitors, window frames, the pointer
// and the tray icon. The popover hangs 6 points under the tray icon, centred on it and kept 8
// points inside the work area of the icon's monitor (above the icon when there is no room
// below). The launcher is centred horizontally on the monitor under the pointer with its top
// edge at 22 % of that monitor's height; it uses the full frame, so it may cover a panel.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace hk {

/// Rounds to a whole number, halves away from zero.
double round_half_away(double value);

/// The popover's top-left corner for a popover of size (width, height) under the icon.
std::pair<double, double> place_popover(const Rect& icon, double width, double height,
                                        const std::vector<MonitorInfo>& monitors);

/// The launcher's top-left corner for a launcher of size (width, height) and the pointer.
std::pair<double, double> place_launcher(std::pair<double, double> pointer, double width, double height,
                                         const std::vector<MonitorInfo>& monitors);

/// The launcher height fit_launcher sets for a content height: 120 to 640, whole points.
double launcher_height_for(double content_height);

}  // namespace hk
