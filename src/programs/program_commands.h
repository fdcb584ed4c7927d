// program_commands.h: the command bodies of agent programs, editors, menu runs and previews.
#pragma once

namespace hk {

/// Installs list_editors, pick_editor, run_tray_item, run_once, reveal_file, file_preview,
/// agents_found, install_agent, open_file and pick_folder, and the editor lookup of set_editor.
void register_program_commands();

}  // namespace hk
