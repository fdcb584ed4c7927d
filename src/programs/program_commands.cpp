/*
 * Binds command names to the functions that do the work: the bodies take what they need from Args,
 * call a helper that may block, and turn its outcome into a CommandResult. An error text becomes
 * the command's error, while an absent value becomes JSON null, so a caller can tell "nothing"
 * from "failed". Both menu-run commands end in the same reporting step, which may also raise a
 * desktop notification.
 */
#include "programs/program_commands.h"

#include "config/config_reader.h"
#include "config/settings.h"
#include "core/commands.h"
#include "core/log.h"
#include "core/text.h"
#include "core/paths.h"
#include "platform/host.h"
#include "programs/agents.h"
#include "programs/editors.h"
#include "programs/menu_runs.h"
#include "programs/previews.h"
#include "programs/task_files.h"

namespace hk {

namespace {

CommandResult null_or_error(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return Json(nullptr);
}

// The windows that can show a failed item's reason (the popover and the launcher beside the
// item, the main window in its toasts).
constexpr const char* kReasonWindows[] = {"main", "popover", "launcher"};

// Runs a menu item and answers the caller. When no window shows (the popover closed while the
// item ran, or the run came from elsewhere), the reason would reach the log alone, so a failure
// also becomes a desktop notification.
CommandResult run_item_reporting(const TrayItem& item) {
  auto result = run_action(item);
  if (result) return Json(nullptr);
  Host& h = host();
  bool seen = false;
  // A window whose visibility cannot be read counts as hidden, so doubt leads to a notification
  // rather than to silence. Once one window is seen, the remaining ones are not asked.
  for (const char* label : kReasonWindows) seen = seen || h.is_visible(label).value_or(false);
  if (!seen) {
    std::string title(trim(item.title));
    if (title.empty()) title = "A menu item";
    std::string body = result.error().empty() ? "It ended with an error." : result.error();
    // A notification that cannot be shown is only logged; it never replaces the item's own error,
    // which is returned below unshortened.
    if (auto shown = h.notify(truncate_chars(title + " failed", 80), truncate_chars(body, 240)); !shown) {
      log_line("could not show a notification: " + shown.error());
    }
  }
  return std::unexpected(result.error());
}

CommandResult text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

void register_program_commands() {
  // set_editor stores only an editor this lookup finds installed.
  set_editor_lookup([](const std::string& id) -> std::optional<EditorMatch> {
    auto entry = app_for_bundle_id(id);
    if (!entry) return std::nullopt;
    return EditorMatch{entry->id, entry->name, entry->path};
  });
  set_command_body("list_editors", [](const Args&) -> CommandResult {
    return editor_list_json(list_editors_blocking(configured_editor()));
  });
  set_command_body("pick_editor", [](const Args&) -> CommandResult {
    // Two layers: the outer result says whether picking failed, the inner optional whether an
    // editor was chosen. No choice is answered with null, not with an error.
    auto picked = pick_editor_blocking();
    if (!picked) return std::unexpected(picked.error());
    return text_or_null(*picked);
  });
  set_command_body("run_tray_item", [](const Args& a) -> CommandResult {
    auto item = find_tray_item(a.index_path("path"));
    if (!item) return std::unexpected(item.error());
    return run_item_reporting(*item);
  });
  // Unlike run_tray_item, which looks an item up by its index path, this takes the whole item from
  // the arguments, so it has to be read and accepted before it runs.
  set_command_body("run_once", [](const Args& a) -> CommandResult {
    auto item = read_tray_item(a.record("item"));
    if (!item) return std::unexpected(item.error());
    return run_item_reporting(*item);
  });
  set_command_body("reveal_file", [](const Args& a) -> CommandResult {
    return null_or_error(reveal_file_blocking(a.text("cwd"), a.text("path")));
  });
  set_command_body("file_preview", [](const Args& a) -> CommandResult {
    auto preview = file_preview_blocking(a.text("cwd"), a.text("path"));
    if (!preview) return std::unexpected(preview.error());
    return text_or_null(*preview);
  });
  set_command_body("agents_found", [](const Args& a) -> CommandResult {
    auto home = home_dir();
    if (!home) return std::unexpected(std::string("Your home folder could not be found."));
    return agents_found_json(agents_found_blocking(*home, a.opt_flag("fresh").value_or(false)));
  });
  set_command_body("install_agent", [](const Args& a) -> CommandResult {
    std::string agent = a.text("agent");
    // The agent name only selects a line here; a name that is refused ends the command before the
    // install step is reached.
    auto line = installer_line(agent);
    if (!line) return std::unexpected(line.error());
    return null_or_error(install_agent_blocking(*line, configured_terminal_app(), agent));
  });
  set_command_body("open_file", [](const Args& a) -> CommandResult {
    return null_or_error(open_file_blocking(a.text("cwd"), a.text("path")));
  });
  set_command_body("pick_folder", [](const Args&) -> CommandResult {
    // Asked first because pick_folder_blocking reports a failed dialog and a cancelled one alike,
    // as nothing; without this check missing dialogs would look like a cancel.
    if (auto can = host().dialogs_available(); !can) return std::unexpected(can.error());
    return text_or_null(pick_folder_blocking());
  });
}

}  // namespace hk
