// tracker_commands.h: hands the tracker command bodies to the dispatcher.
#pragma once

namespace hk::trackers {

/// Registers the bodies of the tracker commands built so far and the readers of the "Rules"
/// and "Patterns" arguments.
void register_tracker_commands();

}  // namespace hk::trackers
