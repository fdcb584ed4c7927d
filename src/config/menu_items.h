// menu_items.h: adding menu items and setting aliases from the interface.
//
// Both edits check their input first (alias form, title, type, alias uniqueness against the
// configuration in use), then follow the edit path, so a refused edit never touches
// config.json. Aliases are stored lower-case and are unique among all items, compared
// without regard to ASCII case.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "config/config_state.h"
#include "config/records.h"

namespace hk {

/// none stays none; otherwise the text trimmed, and none when that leaves it empty.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);
/// The alias lower-cased, none for a blank one, or "The alias is too long: at most 64
/// characters." or "an alias can only have letters, digits and - _ .".
[[nodiscard]] std::expected<std::optional<std::string>, std::string> normalize_alias(
    const std::optional<std::string>& alias);
/// Fails with "the alias {} is already used by {}" when another item (not at `excluded`;
/// an empty path excludes nothing) has the alias.
[[nodiscard]] std::expected<void, std::string> check_alias(const std::optional<std::string>& alias,
                                                           const std::vector<std::size_t>& excluded);

/// Appends the item to the list at `parent` (empty: the top level), or a new folder holding
/// it, and answers the reloaded view. Titles and folder names are capped by kMenuTitleLimit
/// and kMenuFolderLimit.
[[nodiscard]] std::expected<TrayConfig, std::string> add_tray_item(TrayItem item,
                                                                   const std::vector<std::size_t>& parent,
                                                                   const std::optional<std::string>& folder);
/// Sets (or with none removes) the alias of the item at `path`, and answers the reloaded view.
[[nodiscard]] std::expected<TrayConfig, std::string> set_item_alias(const std::vector<std::size_t>& path,
                                                                    const std::optional<std::string>& alias);

}  // namespace hk
