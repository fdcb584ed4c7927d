// config_writer.h: where config.json lives and how it is written.
//
// A whole-file write renders an AppConfig with write_record (records.h declares the order:
// the optional keys that are none and the empty sub-menus are left out). The edit path, used by every setting
// and menu command, reads the file afresh as ordered JSON, changes one value and writes the
// document back, so keys the user added and the order of keys survive. Every write goes
// through a temporary file and a rename: a crash leaves the old file or the new one, never
// half of it, and a symbolic link keeps pointing at the replaced target.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "core/files.h"
#include "core/json.h"

namespace hk {

/// config.json in the configuration folder. Without a home folder the folder is a fresh
/// private one (logged), never a shared temporary folder under a fixed name.
std::filesystem::path config_path();

/// The text form: two-space indent, UTF-8 kept, one final line feed.
std::string config_text(const Json& value);
/// Writes the value in the text form, creating missing parent folders; fails with a sentence
/// that names config.json and what to do (config_files.h). Durability::Later only for a
/// fresh default, which a crash cannot take anything of the user's with.
[[nodiscard]] std::expected<void, std::string> write_config_json(const std::filesystem::path& path, const Json& value,
                                                                 Durability durability = Durability::Now);
/// Writes the whole-file form of the configuration.
[[nodiscard]] std::expected<void, std::string> serialize_config(const std::filesystem::path& path, const AppConfig& config,
                                                                Durability durability = Durability::Now);

/// The whole-file form of the configuration.
Json app_config_json(const AppConfig& config);
/// The default object of a section ("pinger", "claudeUsage", "launcher", "canvas", "stats");
/// an empty array for "items". Any other name is a programming error.
Json default_section_json(std::string_view section);

/// One change to the parsed document; fails with the user's sentence when it cannot apply.
using ConfigEdit = std::function<std::expected<void, std::string>(Json& root)>;

/// Reads config.json for an edit: the sentence of config_read_error for a read failure,
/// "config.json has an error, fix it first: {}" for a file the strict reader refuses (so no
/// edit applies while the file has an error), "config.json is not a JSON object".
[[nodiscard]] std::expected<Json, std::string> read_config_document(const std::filesystem::path& path);
/// The edit path: reads config.json (path from lock_config; the unsaved document instead while
/// an earlier edit is kept in the app only), applies the edit, writes the document and
/// reloads. Nothing is written when a step before the write fails. A write that fails keeps
/// the document in memory as the configuration in use and succeeds; the failure is logged as
/// "config: could not save {}: {}", told once per streak and reported to the record of failing
/// saves ("The change is kept in the app only: …"), which the command then answers.
[[nodiscard]] std::expected<void, std::string> edit_config(const ConfigEdit& edit);
/// The name of the config store in the record of failing saves (core/store_saves.h).
inline constexpr std::string_view kConfigStore = "config";

/// Sets section.key, inserting the section's default object at the end of the root when it
/// is missing. A section that exists but is not an object fails with
/// "{section} in config.json is not an object, fix it first" and leaves the document as it was.
[[nodiscard]] std::expected<void, std::string> set_section_key(Json& root, std::string_view section,
                                                               std::string_view key, Json value);

}  // namespace hk
