#include "config/config_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <initializer_list>

#include <fmt/format.h>

#include "config/config_files.h"
#include "config/json_position.h"
#include "core/files.h"
#include "core/text.h"

namespace hk {
namespace {

// Where a read failed: the text and the member/element indexes that lead to the bad value
// (or to the repeated key), so that the position in the file can be found afterwards.
struct ReadFail {
  std::string text;
  JsonPath path;
  bool at_key = false;
};
using Result = std::optional<ReadFail>;

// Nesting deeper than this fails like any other bad value, so a hostile or broken file can
// never exhaust the stack of the recursive readers and writers.
constexpr std::size_t kMaxDepth = kMaxJsonDepth;

template <class T>
Result leaf(const Json& v, T& out, const JsonPath& path) {
  if (auto err = read_json(v, out)) return ReadFail{*err, path};
  return std::nullopt;
}

// Walks an object's members in document order, so the first fault in the file is the one
// reported. Known keys go to on_field; unknown keys are skipped with their whole value.
Result read_object(const Json& v, JsonPath& path, std::string_view record,
                   std::initializer_list<std::string_view> known,
                   const std::function<Result(std::string_view key, const Json& value)>& on_field) {
  if (!v.is_object()) {
    return ReadFail{fmt::format("invalid type: {}, expected struct {}", describe_json(v), record), path};
  }
  if (path.size() >= kMaxDepth) return ReadFail{"recursion limit exceeded", path};
  std::vector<std::string_view> seen;
  std::size_t index = 0;
  for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
    path.push_back(index++);
    bool is_known = false;
    for (auto k : known) is_known = is_known || k == key;
    if (is_known) {
      for (auto s : seen) {
        if (s == key) return ReadFail{fmt::format("duplicate field `{}`", key), path, true};
      }
      seen.push_back(key);
      if (auto fail = on_field(key, value)) return fail;
    }
    path.pop_back();
  }
  return std::nullopt;
}

Result read_items(const Json& v, JsonPath& path, std::vector<TrayItem>& out);

Result read_item(const Json& v, JsonPath& path, TrayItem& out) {
  return read_object(v, path, "TrayItem", {"type", "title", "alias", "url", "browserName", "command", "items"},
                     [&](std::string_view key, const Json& value) -> Result {
                       if (key == "type") return leaf(value, out.type, path);
                       if (key == "title") return leaf(value, out.title, path);
                       if (key == "alias") return leaf(value, out.alias, path);
                       if (key == "url") return leaf(value, out.url, path);
                       if (key == "browserName") return leaf(value, out.browser_name, path);
                       if (key == "command") return leaf(value, out.command, path);
                       return read_items(value, path, out.items);
                     });
}

Result read_items(const Json& v, JsonPath& path, std::vector<TrayItem>& out) {
  if (!v.is_array()) return ReadFail{fmt::format("invalid type: {}, expected a sequence", describe_json(v)), path};
  out.clear();
  std::size_t index = 0;
  for (const auto& element : v) {
    path.push_back(index++);
    TrayItem item;
    if (auto fail = read_item(element, path, item)) return fail;
    out.push_back(std::move(item));
    path.pop_back();
  }
  return std::nullopt;
}

Result read_pinger_at(const Json& v, JsonPath& path, PingerConfig& out) {
  return read_object(v, path, "PingerConfig", {"enabled", "url", "pingInterval"},
                     [&](std::string_view key, const Json& value) -> Result {
                       if (key == "enabled") return leaf(value, out.enabled, path);
                       if (key == "url") return leaf(value, out.url, path);
                       return leaf(value, out.ping_interval, path);
                     });
}

Result read_usage_at(const Json& v, JsonPath& path, ClaudeUsageConfig& out) {
  return read_object(v, path, "ClaudeUsageConfig", {"enabled", "displayMetric", "compact", "pollIntervalMs", "orgId"},
                     [&](std::string_view key, const Json& value) -> Result {
                       if (key == "enabled") return leaf(value, out.enabled, path);
                       if (key == "displayMetric") return leaf(value, out.display_metric, path);
                       if (key == "compact") return leaf(value, out.compact, path);
                       if (key == "pollIntervalMs") return leaf(value, out.poll_interval_ms, path);
                       return leaf(value, out.org_id, path);
                     });
}

Result read_launcher_at(const Json& v, JsonPath& path, LauncherConfig& out) {
  return read_object(v, path, "LauncherConfig", {"enabled", "shortcut"},
                     [&](std::string_view key, const Json& value) -> Result {
                       if (key == "enabled") return leaf(value, out.enabled, path);
                       return leaf(value, out.shortcut, path);
                     });
}

Result read_canvas_at(const Json& v, JsonPath& path, CanvasConfig& out) {
  return read_object(v, path, "CanvasConfig", {"shortcut"},
                     [&](std::string_view, const Json& value) -> Result { return leaf(value, out.shortcut, path); });
}

Result read_stats_at(const Json& v, JsonPath& path, StatsConfig& out) {
  return read_object(v, path, "StatsConfig", {"enabled"},
                     [&](std::string_view, const Json& value) -> Result { return leaf(value, out.enabled, path); });
}

Result read_app_config(const Json& v, JsonPath& path, AppConfig& out) {
  return read_object(
      v, path, "AppConfig",
      {"items", "terminalApp", "editorApp", "pinger", "claudeUsage", "launcher", "canvas", "stats"},
      [&](std::string_view key, const Json& value) -> Result {
        if (key == "items") return read_items(value, path, out.items);
        if (key == "terminalApp") return leaf(value, out.terminal_app, path);
        if (key == "editorApp") return leaf(value, out.editor_app, path);
        if (key == "pinger") return read_pinger_at(value, path, out.pinger);
        if (key == "claudeUsage") return read_usage_at(value, path, out.claude_usage);
        if (key == "launcher") return read_launcher_at(value, path, out.launcher);
        if (key == "canvas") return read_canvas_at(value, path, out.canvas);
        return read_stats_at(value, path, out.stats);
      });
}

template <class T>
std::expected<T, std::string> read_value(const Json& value, Result (*reader)(const Json&, JsonPath&, T&)) {
  T out{};
  JsonPath path;
  if (auto fail = reader(value, path, out)) return std::unexpected(fail->text);
  return out;
}

}  // namespace

std::optional<FileTime> file_mtime(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::expected<AppConfig, std::string> parse_app_config(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  AppConfig config;
  JsonPath path;
  if (auto fail = read_app_config(*parsed, path, config)) {
    auto [line, column] = json_position(text, fail->path, fail->at_key);
    return std::unexpected(fmt::format("{} at line {} column {}", fail->text, line, column));
  }
  return config;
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

std::expected<TrayItem, std::string> read_tray_item(const Json& value) { return read_value(value, &read_item); }

std::expected<std::vector<TrayItem>, std::string> read_tray_items(const Json& value) {
  return read_value(value, &read_items);
}

std::expected<PingerConfig, std::string> read_pinger(const Json& value) { return read_value(value, &read_pinger_at); }

std::expected<ClaudeUsageConfig, std::string> read_claude_usage(const Json& value) {
  return read_value(value, &read_usage_at);
}

}  // namespace hk
