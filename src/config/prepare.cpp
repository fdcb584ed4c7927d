/*
 * Gets config.json ready on disk and loads it into the values the program starts with.
 * prepare_config writes a whole file when none exists, lets add_missing_sections fill gaps, and
 * only then loads, so the result includes what was just added. The gaps are filled in the parsed
 * JSON rather than through AppConfig, which keeps keys that the records do not declare. A failed
 * write is logged and the load still follows.
 */
#include "config/prepare.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/config_writer.h"
#include "config/old_config.h"
#include "core/files.h"
#include "core/log.h"

namespace hk {
namespace fs = std::filesystem;

void add_missing_sections(const fs::path& path) {
  auto text = read_file(path);
  // A file that cannot be read or parsed is left as it is; the load in prepare_config then reports
  // the error.
  if (!text) return;
  auto doc = parse_json(*text);
  if (!doc || !doc->is_object()) return;
  std::vector<std::string> added;
  // Only the presence of the section counts: one that lacks some of its keys is not topped up
  // here.
  if (!find_member(*doc, "pinger")) {
    auto old = read_pinger_config();
    (*doc)["pinger"] = write_record(old.value_or(PingerConfig{}));
    added.push_back(fmt::format("pinger (from {})", old ? "Harborkit 2" : "defaults"));
  }
  if (!find_member(*doc, "claudeUsage")) {
    auto old = read_claude_usage_config();
    ClaudeUsageConfig usage = old.value_or(ClaudeUsageConfig{});
    // Overrides an `enabled` of false from the older file, while its other values, such as the
    // poll interval, are kept. The pinger section above keeps its own flag.
    usage.enabled = true;
    (*doc)["claudeUsage"] = write_record(usage);
    added.push_back(fmt::format("claudeUsage (from {})", old ? "Harborkit 2" : "defaults"));
  }
  for (const char* section : {"launcher", "canvas", "stats"}) {
    if (find_member(*doc, section)) continue;
    (*doc)[section] = default_section_json(section);
    added.emplace_back(section);
  }
  // A complete file is not rewritten, so its modification time stays the same on an ordinary
  // start.
  if (added.empty()) return;
  if (auto written = write_config_json(path, *doc); !written) {
    log_line("could not update config.json: " + written.error());
    return;
  }
  log_line(fmt::format("added to config.json: {}", fmt::join(added, ", ")));
}

ConfigValues prepare_config(const PrepareDeps& deps) {
  ConfigValues values;
  values.path = config_path();
  std::error_code ec;
  bool exists = fs::exists(values.path, ec);

  if (!exists) {
    log_line("first run: config.json is new");
    AppConfig config = default_config();
    values.source = "default";
    if (auto old = find_old_config()) {
      // The size has to be read before the items are moved out below. It counts top-level entries
      // only, so a folder with five items is one.
      log_line(fmt::format("imported {} tray items from {}", old->second.size(), old->first.string()));
      config.items = std::move(old->second);
      config.pinger = read_pinger_config().value_or(PingerConfig{});
      config.claude_usage = read_claude_usage_config().value_or(ClaudeUsageConfig{});
      config.claude_usage.enabled = true;
      values.source = "harborkit2";
    } else {
      log_line("Harborkit 2 config not found, writing the default menu");
    }
    // A fresh default menu does not wait for the disk: the start syncs it once set-up is done.
    // A system crash before then can leave the new file empty, but nothing of the user's is in
    // it yet. Imported items are the user's own, so they reach the disk before anything goes on.
    Durability durability = values.source == "default" ? Durability::Later : Durability::Now;
    if (auto written = serialize_config(values.path, config, durability); !written) {
      log_line(fmt::format("could not write {}: {}", values.path.string(), written.error()));
    }
    values.first_run = true;
  } else if (deps.forced_first_run) {
    log_line("first run forced by HARBORKIT_FIRST_RUN=1");
    values.first_run = true;
  }

  // Has to come before the load. After a first run that wrote its file there is nothing to add,
  // since the writer puts out every section.
  add_missing_sections(values.path);
  auto loaded = load_config(values.path);
  if (loaded) {
    values.config = std::move(*loaded);
  } else {
    log_line(fmt::format("config error in {}: {}", values.path.string(), loaded.error()));
    // The defaults stand in only in memory; the broken file is not replaced by them, so the user
    // can still mend it.
    values.config = default_config();
    values.error = loaded.error();
  }
  log_line(fmt::format("config loaded from {} ({} items)", values.path.string(), values.config.items.size()));
  // Taken after the writes above, so the watcher does not take the start's own changes for an edit
  // by the user.
  values.mtime = file_mtime(values.path);
  return values;
}

}  // namespace hk
