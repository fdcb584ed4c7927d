#include "config/config_writer.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "config/config_files.h"
#include "config/config_reader.h"
#include "config/config_state.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/store_saves.h"
#include "platform/save_alert.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

// Never destroyed: a save may be retried while the application exits.
SaveAlert& g_save_alert = *new SaveAlert(std::string(kConfigStore), "Settings not saved");

// Writes the document whole; the reason in words when it could not be written.
std::optional<std::string> save_document(const fs::path& path, const Json& doc) {
  fs::path parent = path.parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::exists(parent, ec)) {
    if (auto made = ensure_private_dir(parent); !made) return fmt::format("its folder could not be made ({})", made.error());
  }
  auto written = replace_file(path, config_text(doc));
  if (!written) return save_failure_reason(written.error());
  return std::nullopt;
}

// Writes the document kept in the app, if any; reports how it went.
void save_unsaved_document();

void report_failure(const fs::path& path, const std::string& reason) {
  log_line(fmt::format("config: could not save {}: {}", path.string(), reason));
  g_save_alert.failed(kept_in_app_only("config.json", reason),
                      fmt::format("Harborkit Voza could not write {} because {}. Your changes stay in the app only "
                                  "and are saved with the next change that can be written.",
                                  path.string(), reason),
                      save_unsaved_document);
}

void save_unsaved_document() {
  fs::path path;
  std::optional<Json> doc;
  {
    auto state = lock_config();
    path = state->path;
    doc = state->unsaved;
  }
  if (!doc) return;
  if (auto failed = save_document(path, *doc)) return report_failure(path, *failed);
  {
    auto state = lock_config();
    if (state->unsaved == doc) state->unsaved.reset();
  }
  g_save_alert.succeeded();
}

}  // namespace

fs::path config_path() {
  if (auto dir = config_dir()) return *dir / "config.json";
  // Without a home folder the configuration lives in a fresh private folder for this run;
  // a fixed name in the shared temporary folder could be planted by another user.
  static std::once_flag once;
  static fs::path fallback;
  std::call_once(once, [] {
    auto dir = make_private_temp_dir("harborkit-next-");
    fallback = dir ? *dir : fs::path("/nonexistent/harborkit-next");
    log_line(fmt::format("no home folder, keeping config.json in {} for this run", fallback.string()));
  });
  return fallback / "config.json";
}

std::string config_text(const Json& value) { return to_pretty(value) + "\n"; }

std::expected<void, std::string> write_config_json(const fs::path& path, const Json& value, Durability durability) {
  fs::path parent = path.parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::exists(parent, ec)) {
    if (auto made = ensure_private_dir(parent); !made) {
      return std::unexpected(fmt::format("config.json cannot be saved: its folder {} could not be made: {}.",
                                         parent.string(), made.error()));
    }
  }
  auto written = replace_file(path, config_text(value), durability);
  if (!written) return std::unexpected(config_write_error(path, written.error()));
  return {};
}

std::expected<void, std::string> serialize_config(const fs::path& path, const AppConfig& config,
                                                  Durability durability) {
  return write_config_json(path, app_config_json(config), durability);
}

Json app_config_json(const AppConfig& config) { return write_record(config); }

Json default_section_json(std::string_view section) {
  if (section == "pinger") return write_record(PingerConfig{});
  if (section == "claudeUsage") return write_record(ClaudeUsageConfig{});
  if (section == "launcher") return write_record(LauncherConfig{});
  if (section == "canvas") return write_record(CanvasConfig{});
  if (section == "stats") return write_record(StatsConfig{});
  if (section == "items") return Json::array();
  std::abort();
}

std::expected<Json, std::string> read_config_document(const fs::path& path) {
  auto text = read_regular_file(path);
  if (!text) return std::unexpected(config_read_error(path, text.error()));
  auto doc = parse_json(*text);
  if (!doc) return std::unexpected("config.json has an error, fix it first: " + doc.error());
  if (!doc->is_object()) return std::unexpected(std::string("config.json is not a JSON object"));
  // An edit of a file the reader refuses would be written and then ignored by the reload, so
  // it would answer success while the menu stays as it was: the whole file is checked first.
  auto checked = check_config_text(*text);
  if (!checked) return std::unexpected("config.json has an error, fix it first: " + checked.error());
  return std::move(*doc);
}

std::expected<void, std::string> edit_config(const ConfigEdit& edit) {
  fs::path path;
  std::optional<Json> kept;
  {
    auto state = lock_config();
    path = state->path;
    kept = state->unsaved;
  }
  // While an earlier change is kept in the app only, its document is newer than the file.
  auto doc = kept ? std::expected<Json, std::string>(std::move(*kept)) : read_config_document(path);
  if (!doc) return std::unexpected(doc.error());
  if (auto changed = edit(*doc); !changed) return changed;
  auto failed = save_document(path, *doc);
  {
    auto state = lock_config();
    if (failed) state->unsaved = *doc;
    else state->unsaved.reset();
  }
  if (failed) report_failure(path, *failed);
  else g_save_alert.succeeded();
  (void)reload_config();
  return {};
}

std::expected<void, std::string> set_section_key(Json& root, std::string_view section, std::string_view key,
                                                 Json value) {
  std::string name(section);
  if (!find_member(root, name)) root[name] = default_section_json(section);
  Json& target = root[name];
  if (!target.is_object()) {
    return std::unexpected(fmt::format("{} in config.json is not an object, fix it first", name));
  }
  target[std::string(key)] = std::move(value);
  return {};
}

}  // namespace hk
