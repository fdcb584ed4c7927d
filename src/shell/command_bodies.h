// command_bodies.h: hands every subsystem's command bodies to the dispatcher.
#pragma once

namespace hk {

/// Installs the bodies of all built commands; called once at start before any call.
void register_command_bodies();

}  // namespace hk
