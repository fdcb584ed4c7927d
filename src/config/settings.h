// settings.h: single settings changed from the interface or the tray menu, and flag readers.
//
// Each setter goes through the edit path (config_writer.h): the file is read afresh, one key
// changes, the document is written whole and reloaded. A section that is not an object
// makes the setter fail with a sentence and nothing is written. The flag readers read the
// configuration in use under its lock (lock_config) (after a failed load, the last good one).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hk {

/// Sets one key of `claudeUsage` (the usage meter stores its metric and organisation here).
[[nodiscard]] std::expected<void, std::string> set_claude_usage_value(std::string_view key, Json value);
/// Sets `pinger.enabled` and logs "pinger shown" or "pinger hidden".
[[nodiscard]] std::expected<void, std::string> set_pinger_enabled(bool on);
/// Sets `stats.enabled` and logs "stats: turned on|off in Settings".
[[nodiscard]] std::expected<void, std::string> set_stats(bool on);
/// {"on": stats.enabled, "sends": whether this build has somewhere to send the record}.
Json stats_state_json();
/// Tells the stats state whether this build sends the daily record (it has an endpoint);
/// installed at start by the subsystem that sends it. Until then the state says it does not.
void set_stats_sends(bool sends);

bool pinger_enabled();
bool claude_usage_enabled();
bool claude_usage_compact();
bool config_stats_enabled();

/// An installed code editor as the editor lookup finds it.
struct EditorMatch {
  std::string id;    // what the user chose, stored as editorApp
  std::string name;  // shown name
  std::string path;  // where it is installed
};
/// Finds an editor by the id the interface sends (a desktop-file id or a program path);
/// installed at start by the subsystem that knows the editors.
using EditorLookup = std::function<std::optional<EditorMatch>(const std::string& id)>;
void set_editor_lookup(EditorLookup lookup);
/// Stores the chosen editor as `editorApp`; fails with "That editor is not installed".
[[nodiscard]] std::expected<void, std::string> set_editor(const std::string& id);

/// Opens config.json in its default application; fails with the opener's text.
[[nodiscard]] std::expected<void, std::string> open_config();
/// Shows config.json selected in the file manager; fails with the system's text when the
/// file does not exist.
[[nodiscard]] std::expected<void, std::string> reveal_config();
/// Puts the text on the clipboard; fails with the clipboard's text.
[[nodiscard]] std::expected<void, std::string> copy_text(const std::string& text);

}  // namespace hk
