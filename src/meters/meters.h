// meters.h: the menu-bar meters and background services' front header.
//
// The Claude usage meter (a worker thread that reads the usage through a hidden web view on
// the Claude site, a menu-bar item, a sign-in window and the commands get_claude_usage,
// get_claude_limits and set_claude_metric), the network pinger (a thread running ping and a
// menu-bar item), the self-update state (UpdateState behind lock_update_state) and the
// anonymous daily usage record. Set-up starts the threads; reload and the tray menu wake them;
// stop_services joins them at exit.
#pragma once

#include "meters/services.h"
#include "meters/update_state.h"
#include "meters/usage_commands.h"
#include "meters/usage_page.h"
