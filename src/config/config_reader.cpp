/*
 * Turns the text of config.json into an AppConfig or an error text. load_config reads the file and
 * hands it to check_config_text, which tests the encoding and passes it on to parse_app_config;
 * callers that already hold a text enter further down the chain. Nothing is kept between calls.
 */
#include "config/config_reader.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "config/config_files.h"
#include "config/json_position.h"
#include "core/files.h"
#include "core/text.h"

namespace hk {

std::optional<FileTime> file_mtime(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a linked config.json answers with the time of its target.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::expected<AppConfig, std::string> parse_app_config(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  auto config = read_record_at<AppConfig>(*parsed);
  if (config) return std::move(*config);
  const RecordFault& fault = config.error();
  // The fault holds only a path of indexes, so the text is walked a second time, on failure only,
  // to find the place.
  auto [line, column] = json_position(text, fault.path, fault.at_key);
  // A capped text's refusal is a whole sentence; the place goes inside it.
  if (fault.text.ends_with('.')) {
    return std::unexpected(
        fmt::format("{}, at line {} column {}.", std::string_view(fault.text).substr(0, fault.text.size() - 1), line, column));
  }
  return std::unexpected(fmt::format("{} at line {} column {}", fault.text, line, column));
}

std::expected<AppConfig, std::string> check_config_text(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return parse_app_config(text);
}

std::expected<AppConfig, std::string> load_config(const std::filesystem::path& path) {
  auto text = read_regular_file(path);
  if (!text) return std::unexpected(config_read_error(path, text.error()));
  return check_config_text(*text);
}

// There is no source text here to search, so the error goes out without a line and column.
std::expected<TrayItem, std::string> read_tray_item(const Json& value) { return read_record<TrayItem>(value); }

}  // namespace hk
