// meters.h: the menu-bar meters and background services' front header.
//
// The pinger and the Claude usage meter (menu-bar items fed by their own threads, woken
// through process-wide channels), the self-update state (UpdateState behind
// lock_update_state, with the fake mode and the "not set up" note) and the anonymous usage
// record. Set-up starts the threads; reload and the tray menu wake them.
#pragma once

#include "meters/services.h"
#include "meters/update_state.h"
