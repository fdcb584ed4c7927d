// tracker_wiring.h: the shell's wiring of tasks to the issue trackers.
//
// Tasks and trackers are peers that do not link each other: tasks call their tracker hooks
// (tasks/tracker_hooks.h), and this fills them with the trackers' functions, turning a task's
// TicketRef into the trackers' Link on the way. Set-up installs it once; tests that want
// tasks to reach a tracker install the same wiring.
#pragma once

namespace hk {

/// Installs the tasks' tracker hooks: linking a picked ticket, dropping a removed task's
/// link, posting an approved plan and moving the ticket when a run starts.
void install_tracker_hooks();

}  // namespace hk
