// editors.h: the user's code editor, found by its desktop-file id.
//
// `editorApp` in config.json holds a desktop-file id ("code.desktop") or the path of a
// .desktop file. An id is looked up like the desktop does it: in $XDG_DATA_HOME/applications,
// then in each $XDG_DATA_DIRS/applications, the first file of that name wins; a file that is
// Hidden, not an Application, without Exec, or whose TryExec program is missing counts as not
// installed. With nothing configured, the first installed editor of the known-editor table is
// used. Editors are started from their Exec line with the folder and file as whole arguments
// (never through a shell), and nothing is cached: an editor installed or removed while the
// application runs is seen at the next call.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "programs/desktop_entry.h"

namespace hk {

/// One row of the known-editor table: the shown name and its desktop-file ids, tried in order.
struct KnownEditor {
  std::string_view name;
  std::vector<std::string_view> ids;
};
/// The table, searched in order.
[[nodiscard]] std::span<const KnownEditor> known_editors();

/// An installed editor: the value it was resolved from, its shown name and its .desktop file.
struct EditorEntry {
  std::string id;
  std::string name;
  std::string path;
  bool operator==(const EditorEntry&) const = default;
};
/// The reply of list_editors.
struct EditorList {
  std::optional<EditorEntry> current;
  std::vector<EditorEntry> found;
  std::optional<std::string> missing;
};

[[nodiscard]] Json editor_entry_json(const EditorEntry& entry);
[[nodiscard]] Json editor_list_json(const EditorList& list);

/// The shown name of the first table row that lists the id (exact comparison).
[[nodiscard]] std::optional<std::string> known_editor_by_bundle_id(std::string_view id);
/// The installed editor for an editor value (a desktop-file id or a .desktop path), or nothing.
[[nodiscard]] std::optional<EditorEntry> app_for_bundle_id(const std::string& value);
/// The name to show for an editor value, installed or not.
[[nodiscard]] std::string editor_name(const std::string& value);
/// The parsed application entry behind an editor, or a sentence saying why it is unusable.
[[nodiscard]] std::expected<DesktopEntry, std::string> editor_desktop_entry(const EditorEntry& entry);

/// `editorApp` of the configuration in use, trimmed; nothing when unset or blank.
[[nodiscard]] std::optional<std::string> configured_editor();

/// Opens the folder, and the file when given, in the configured (or first installed known)
/// editor. Fails with "… is not installed any more…", "No code editor found…" or "{name} did
/// not open: {error}".
[[nodiscard]] std::expected<void, std::string> open_in_editor(const std::optional<std::string>& configured,
                                                              const std::filesystem::path& folder,
                                                              const std::optional<std::filesystem::path>& file);
/// The same with the configuration's editor.
[[nodiscard]] std::expected<void, std::string> open_in_editor(const std::filesystem::path& folder,
                                                              const std::optional<std::filesystem::path>& file);

/// Text editors looked for in PATH, in this order, when no program is registered for a file.
[[nodiscard]] std::span<const std::string_view> known_text_editors();

/// Opens a text file (config.json) where the desktop cannot: in the configured code editor
/// when one is set, else in the first known text editor on PATH. Fails with a sentence that
/// names the file's path when neither opens it.
[[nodiscard]] std::expected<void, std::string> open_in_text_editor(const std::filesystem::path& file);

/// The installed known editors, the current one and a configured one that is missing.
[[nodiscard]] EditorList list_editors_blocking(const std::optional<std::string>& configured);
/// Asks the user for a .desktop file through the host's file dialog: a known editor's id, the
/// chosen path, or nothing when cancelled. Fails with "{} is not an app".
[[nodiscard]] std::expected<std::optional<std::string>, std::string> pick_editor_blocking();

}  // namespace hk
