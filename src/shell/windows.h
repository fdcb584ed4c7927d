// windows.h: showing, hiding and focusing the three windows, and their commands.
#pragma once

namespace hk {

/// Shows "main", restores it when minimised and focuses it.
void show_main_window();
/// Installs the window and system command bodies.
void register_window_commands();

}  // namespace hk
