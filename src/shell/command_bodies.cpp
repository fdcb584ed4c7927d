#include "shell/command_bodies.h"

#include "shell/windows.h"

namespace hk {

void register_command_bodies() {
  register_window_commands();
}

}  // namespace hk
