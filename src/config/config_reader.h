// config_reader.h: the strict reader of config.json.
//
// load_config reads the file by one set of rules for every record (those of json_record.h,
// from the declarations in records.h): keys match exactly, keys no record knows are skipped
// at every level, a known key given twice fails with "duplicate field `{}`", a missing key
// takes its default, and null is accepted only for the optional texts. One bad value
// anywhere, also deep inside a sub-menu, fails the whole file, so the caller keeps its last
// good configuration instead of a half-read one. Error texts name what was found and what
// was expected, followed by " at line {} column {}"; a menu text over its cap (records.h)
// is its sentence with the place inside it: "The command is too long: at most 16 KB, at
// line 4 column 20." Parts of the file (a menu, a section of
// the older product's file) are read by the same rules with read_record<T>.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "core/json_record.h"

namespace hk {

/// A file's modification time as the file system reports it.
struct FileTime {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  bool operator==(const FileTime&) const = default;
};

/// The file's modification time, or none when its status cannot be read.
std::optional<FileTime> file_mtime(const std::filesystem::path& path);

/// Reads config.json; fails with the sentence of config_read_error for a file that cannot be
/// read and with the reader's text for one that is not UTF-8 or does not parse into an AppConfig.
[[nodiscard]] std::expected<AppConfig, std::string> load_config(const std::filesystem::path& path);
/// The checks load_config makes on a text already read: UTF-8, then parse_app_config.
[[nodiscard]] std::expected<AppConfig, std::string> check_config_text(std::string_view text);
/// The same rules applied to a text already read.
[[nodiscard]] std::expected<AppConfig, std::string> parse_app_config(std::string_view text);

/// Reads one menu item by the same rules; fails with the text without a position.
[[nodiscard]] std::expected<TrayItem, std::string> read_tray_item(const Json& value);

}  // namespace hk
