// old_config.h: finding and importing the older product's menu ("Harborkit 2").
//
// The older product kept its menu and meter settings under the member
// "harborKitAppConfiguration" of its user-data.json. Two places are looked at, in order: its
// own settings folder ($XDG_CONFIG_HOME/Harborkit/) and its sandboxed copy
// (~/.var/app/com.plumwick.qz.harborkit/config/Harborkit/). Every call reads the file
// afresh and every failure reads as "not there"; nothing is logged. An import first copies
// config.json to a backup beside it that never replaces an existing file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config_state.h"
#include "config/records.h"
#include "core/json.h"

namespace hk {

/// The two places, in the order they are looked at (a place without a base folder is left out).
std::vector<std::filesystem::path> old_config_places();
/// The first file that parses and holds "harborKitAppConfiguration", with that member.
std::optional<std::pair<std::filesystem::path, Json>> old_config_path();
/// The older product's file and its non-empty menu, titles trimmed at every level.
std::optional<std::pair<std::filesystem::path, std::vector<TrayItem>>> find_old_config();
std::optional<PingerConfig> read_pinger_config();
std::optional<ClaudeUsageConfig> read_claude_usage_config();

/// Replaces the menu of config.json with the older product's (after a backup) and reloads.
/// Fails with "Harborkit 2 config not found", the backup's or the write's text.
[[nodiscard]] std::expected<TrayConfig, std::string> import_from_harborkit2();

}  // namespace hk
