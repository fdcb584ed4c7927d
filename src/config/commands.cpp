/*
 * Binds the tray, editor and statistics configuration functions to command names, with bodies that
 * unpack arguments by name and turn the outcome into a CommandResult.
 */
#include "config/config.h"
#include "core/commands.h"

namespace hk {

void register_config_commands() {
  // Only the verdict leaves this check: the item read is dropped, nullopt means the record is
  // acceptable, and a string says why it is not.
  set_record_reader("TrayItem", [](const Json& v) -> std::optional<std::string> {
    if (auto item = read_tray_item(v); !item) return item.error();
    return std::nullopt;
  });
  set_command_body("get_tray_config", [](const Args&) -> CommandResult { return tray_config_json(get_tray_config()); });
  set_command_body("reload_config", [](const Args&) -> CommandResult { return tray_config_json(reload_config()); });
  set_command_body("import_from_harborkit2", [](const Args&) { return answer(import_from_harborkit2()); });
  set_command_body("add_tray_item", [](const Args& a) -> CommandResult {
    // Builds the item afresh, as the "TrayItem" check above hands none on; a refusal returns its
    // error before add_tray_item runs.
    auto item = read_tray_item(a.record("item"));
    if (!item) return std::unexpected(item.error());
    return answer(add_tray_item(std::move(*item), a.index_path("parent"), a.opt_text("folder")));
  });
  set_command_body("set_item_alias",
                   [](const Args& a) { return answer(set_item_alias(a.index_path("path"), a.opt_text("alias"))); });
  set_command_body("open_config", [](const Args&) { return answer(open_config()); });
  set_command_body("reveal_config", [](const Args&) { return answer(reveal_config()); });
  set_command_body("set_editor", [](const Args& a) { return answer(set_editor(a.text("id"))); });
  set_command_body("copy_text", [](const Args& a) { return answer(copy_text(a.text("text"))); });
  set_command_body("stats_state", [](const Args&) -> CommandResult { return stats_state_json(); });
  set_command_body("set_stats", [](const Args& a) -> CommandResult {
    // The state is fetched only after a successful change, so the reply has the same form as that
    // of stats_state.
    if (auto set = set_stats(a.flag("on")); !set) return std::unexpected(set.error());
    return stats_state_json();
  });
}

}  // namespace hk
