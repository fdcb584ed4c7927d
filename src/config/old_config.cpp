/*
 * Finds the older product's JSON file, reads parts of it into this program's records and puts its
 * menu into config.json. old_config_path picks the file, and find_old_config and read_old_section
 * each take one key from the member it returns, so a bad section does not spoil the others.
 * import_from_harborkit2 runs in a fixed order: find the menu, back up, write, reload, then mark
 * the source.
 */
#include "config/old_config.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "config/config_files.h"
#include "config/config_reader.h"
#include "config/config_writer.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/time.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

void trim_titles(std::vector<TrayItem>& items) {
  for (auto& item : items) {
    item.title = std::string(trim(item.title));
    trim_titles(item.items);
  }
}

// The member "harborKitAppConfiguration" of the older product's file, when it is an object
// and has this key.
const Json* old_member(const Json& app, std::string_view key) {
  // The search checks only that the file's root is an object, so this member can still be any JSON
  // type.
  if (!app.is_object()) return nullptr;
  return find_member(app, key);
}

// One section of the older product's file, when it is there and reads as the record.
template <class T>
std::optional<T> read_old_section(std::string_view key) {
  // `section` below points into this local, so `old` has to live until read_record is done.
  auto old = old_config_path();
  if (!old) return std::nullopt;
  const Json* section = old_member(old->second, key);
  if (!section) return std::nullopt;
  auto read = read_record<T>(*section);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace

std::vector<fs::path> old_config_places() {
  std::vector<fs::path> places;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  auto home = home_dir();
  // An empty XDG_CONFIG_HOME counts as unset. With it set to /x, the first place is
  // /x/Harborkit/user-data.json and ~/.config is not looked at.
  if (xdg && *xdg) places.push_back(fs::path(xdg) / "Harborkit" / "user-data.json");
  else if (home) places.push_back(*home / ".config" / "Harborkit" / "user-data.json");
  if (home) {
    places.push_back(*home / ".var" / "app" / "com.plumwick.qz.harborkit" / "config" / "Harborkit" / "user-data.json");
  }
  return places;
}

std::optional<std::pair<fs::path, Json>> old_config_path() {
  for (const auto& place : old_config_places()) {
    auto text = read_file(place);
    if (!text) continue;
    auto value = parse_json(*text);
    if (!value || !value->is_object()) continue;
    // The first file with the member ends the search, even if its menu turns out empty or
    // unreadable later. The member is copied because `value` dies with this pass of the loop.
    if (const Json* member = find_member(*value, "harborKitAppConfiguration")) return std::pair(place, *member);
  }
  return std::nullopt;
}

std::optional<std::pair<fs::path, std::vector<TrayItem>>> find_old_config() {
  auto old = old_config_path();
  if (!old) return std::nullopt;
  const Json* items = old_member(old->second, "items");
  if (!items) return std::nullopt;
  auto menu = read_record<std::vector<TrayItem>>(*items);
  // An empty menu counts as no menu, so an import cannot replace the user's items with nothing.
  if (!menu || menu->empty()) return std::nullopt;
  // Trimming follows the read, so the title cap is measured on the untrimmed text.
  trim_titles(*menu);
  return std::pair(old->first, std::move(*menu));
}

std::optional<PingerConfig> read_pinger_config() { return read_old_section<PingerConfig>("pinger"); }

std::optional<ClaudeUsageConfig> read_claude_usage_config() {
  return read_old_section<ClaudeUsageConfig>("claudeUsage");
}

std::expected<TrayConfig, std::string> import_from_harborkit2() {
  auto old = find_old_config();
  if (!old) return std::unexpected(std::string("Harborkit 2 config not found"));
  fs::path path = current_config_path();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto data = read_regular_file(path);
    // A config.json that cannot be read cannot be backed up either, so the import stops before
    // changing it.
    if (!data) return std::unexpected(config_read_error(path, data.error()));
    // The backup never replaces an earlier one, even for two imports in one second.
    auto backup = create_unique_file(path.parent_path(), "config.backup-", std::max<std::int64_t>(now_ms(), 0),
                                     ".json", *data);
    if (!backup) return std::unexpected(backup.error());
    log_line(fmt::format("backed up config to {}", backup->string()));
  }
  // Only the items are replaced; the other settings come from the present file. If that does not
  // load, defaults take their place and the old bytes remain in the backup.
  auto config = load_config(path);
  AppConfig next = config ? std::move(*config) : default_config();
  next.items = std::move(old->second);
  if (auto written = serialize_config(path, next); !written) return std::unexpected(written.error());
  log_line(fmt::format("imported tray items from {}", old->first.string()));
  (void)reload_config();
  {
    // The inner block releases the state before get_tray_config is called.
    auto state = lock_config();
    state->source = "harborkit2";
  }
  return get_tray_config();
}

}  // namespace hk
