/*
 * Gives windows the list of failing saves, pushed as an event or returned by a command, both
 * through write_record.
 */
#include "shell/save_notices.h"

#include "core/commands.h"
#include "core/store_saves.h"
#include "platform/host.h"

namespace hk {

void install_save_notices() {
  set_save_listener([](const std::vector<SaveFailure>& failing) {
    // Without a host the event is dropped; get_save_errors still reads the current list.
    if (has_host()) host().emit_all(kSavesChanged, write_record(failing));
  });
}

void register_save_commands() {
  set_command_body("get_save_errors", [](const Args&) -> CommandResult { return write_record(failing_saves()); });
}

}  // namespace hk
