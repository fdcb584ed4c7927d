// meter_icons.h: the embedded pictures of the usage and pinger items.
#pragma once

#include <string>

namespace hk::meters {

/// The usage item's orange starburst.
std::string claude_icon_png();
/// The pinger's three states: a green, an amber and a red dot.
std::string online_icon_png();
std::string slow_icon_png();
std::string offline_icon_png();

}  // namespace hk::meters
