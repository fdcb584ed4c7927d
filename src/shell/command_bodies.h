// command_bodies.h: hands every subsystem's command bodies to the dispatcher.
//
// Each subsystem installs its bodies by command name; a name the command table does not know
// would never be called, so it is a programming error: a test build stops at start and names
// it, a release build logs it.
#pragma once

#include <string>
#include <vector>

namespace hk {

/// Installs the bodies of all built commands; called once at start before any call. Stops
/// the process in a test build when a body's name is not in the command table.
void register_command_bodies();
/// The names of installed bodies that the command table does not list; empty in a sound build.
std::vector<std::string> bodies_outside_the_table();

}  // namespace hk
