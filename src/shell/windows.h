// windows.h: showing, hiding and watching the application's windows.
//
// "main" (the canvas), "popover" and "launcher" are created hidden at start and live until
// exit; only their visibility changes. The canvas's close button only hides it; the popover
// and the launcher hide as soon as they lose focus. Showing the canvas switches the
// application to a regular one (the desktop's taskbar entry) and hiding it switches back.
// Every change of the canvas's visibility is reported once to its page as "canvas://shown".
// None of these operations fails towards its caller: a missing window or a failed window call
// is passed over. They run on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/host.h"

namespace hk {

/// Hides the popover, shows the taskbar entry, and shows, restores and focuses "main"
/// (maximised the first time in a run); then reports the canvas's visibility.
void show_main_window();
/// Hides "main", reports, and drops the taskbar entry.
void hide_main_window();
/// True when "main" exists, is visible and is not minimised (a failed minimised query counts
/// as not minimised).
bool main_window_visible();
/// Sends "canvas://shown" to "main" when the visibility differs from the last one reported.
void report_main_shown();
/// Records a visibility as reported without sending anything (the canvas_shown command).
void set_main_reported(bool visible);
/// Hides the popover when it is visible and notes when.
void hide_popover();
/// Hides the launcher when it is visible.
void hide_launcher();
/// True when the popover was hidden less than 350 ms ago.
bool popover_hidden_recently();
/// Rounds a panel's corners.
void round_window(const std::string& label, double radius);
/// The window-event handler for every window.
void on_window_event(const std::string& label, WindowEvent event);

/// The clock the popover guard reads; the steady clock unless replaced.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
void set_window_clock(SteadyNow now);
/// Forgets what was reported, the first maximising and the popover's hide time, as at start.
void reset_window_state();

/// Installs the window and system command bodies and the shortcut commands.
void register_window_commands();

}  // namespace hk
