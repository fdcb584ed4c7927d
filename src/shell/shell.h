// shell.h: the application shell's front header.
//
// The application's life from start to quit: run (start.h) picks the host and runs set-up
// (setup.h: the thirteen steps, ending with the windows created hidden and the start line);
// the three windows with their show, hide and focus rules (windows.h); the tray menu and the
// tray click (tray.h); the two global shortcuts, their registry and commands (shortcuts.h,
// shortcut_handler.h, shortcut_keys.h); the exit that refuses a code-less request and stops
// live agent runs (exit.h), also on SIGINT, SIGTERM or SIGHUP (quit_signals.h); and the
// window and system commands, installed with register_window_commands.
#pragma once

#include "shell/exit.h"
#include "shell/quit_signals.h"
#include "shell/setup.h"
#include "shell/shortcut_handler.h"
#include "shell/shortcut_keys.h"
#include "shell/shortcuts.h"
#include "shell/start.h"
#include "shell/tray.h"
#include "shell/windows.h"
