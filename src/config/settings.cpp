/*
 * Changes single settings in config.json and answers questions about the current ones. Setters
 * hand edit_config a callback that alters the JSON root, and those that log do so only once the
 * edit has succeeded; the flag getters read the configuration in memory through read_flag. The
 * editor lookup and the flag for sending stats are set from outside and live only in memory.
 * Opening, revealing and copying are passed on to the host.
 */
#include "config/settings.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "config/config_state.h"
#include "config/config_writer.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/host.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

std::mutex g_lookup_mutex;  // guards g_lookup
// Until set_editor_lookup has filled this, set_editor refuses every id.
EditorLookup g_lookup;

// `pick` runs while the configuration is locked, so keep it to a plain read. The result is a bool
// by value, so nothing refers to the state after the lock is gone.
template <class F>
bool read_flag(F pick) {
  auto state = lock_config();
  return pick(state->config);
}

}  // namespace

// `key` is the name used in the file, such as "displayMetric", not the field's name. The callback
// moves `value` out, so it is good for one run only.
std::expected<void, std::string> set_claude_usage_value(std::string_view key, Json value) {
  return edit_config([&](Json& root) { return set_section_key(root, "claudeUsage", key, std::move(value)); });
}

std::expected<void, std::string> set_pinger_enabled(bool on) {
  auto done = edit_config([&](Json& root) { return set_section_key(root, "pinger", "enabled", on); });
  if (!done) return done;
  log_line(fmt::format("pinger {}", on ? "shown" : "hidden"));
  return {};
}

std::expected<void, std::string> set_stats(bool on) {
  auto done = edit_config([&](Json& root) { return set_section_key(root, "stats", "enabled", on); });
  if (!done) return done;
  log_line(fmt::format("stats: turned {} in Settings", on ? "on" : "off"));
  return {};
}

// Whether this build sends the daily record at all; a build without an endpoint only logs it,
// and saying otherwise would promise the user a send that never happens.
static std::atomic<bool> g_stats_sends{false};

void set_stats_sends(bool sends) { g_stats_sends.store(sends); }

// "on" is the user's choice and "sends" is what the build can do, so on without sends is a normal
// state.
Json stats_state_json() {
  Json out = Json::object();
  out["on"] = config_stats_enabled();
  out["sends"] = g_stats_sends.load();
  return out;
}

bool pinger_enabled() {
  return read_flag([](const AppConfig& c) { return c.pinger.enabled; });
}
bool claude_usage_enabled() {
  return read_flag([](const AppConfig& c) { return c.claude_usage.enabled; });
}
bool claude_usage_compact() {
  return read_flag([](const AppConfig& c) { return c.claude_usage.compact; });
}
bool config_stats_enabled() {
  return read_flag([](const AppConfig& c) { return c.stats.enabled; });
}

void set_editor_lookup(EditorLookup lookup) {
  std::lock_guard lock(g_lookup_mutex);
  g_lookup = std::move(lookup);
}

std::expected<void, std::string> set_editor(const std::string& id) {
  std::string trimmed(trim(id));
  EditorLookup lookup;
  {
    // The lookup is copied under the lock and called after it is released, so a slow search does
    // not block set_editor_lookup.
    std::lock_guard lock(g_lookup_mutex);
    lookup = g_lookup;
  }
  std::optional<EditorMatch> match;
  // A blank id and an unset lookup both leave `match` empty and end in the same refusal.
  if (lookup && !trimmed.empty()) match = lookup(trimmed);
  if (!match) return std::unexpected(std::string("That editor is not installed"));
  auto done = edit_config([&](Json& root) -> std::expected<void, std::string> {
    // The trimmed id is what gets stored: " code " becomes "code". The name and path of the match
    // go only to the log.
    root["editorApp"] = trimmed;
    return {};
  });
  if (!done) return done;
  log_line(fmt::format("editor: {} at {}", match->name, match->path));
  return {};
}

std::expected<void, std::string> open_config() { return host().open_path(current_config_path()); }

std::expected<void, std::string> reveal_config() {
  std::error_code ec;
  // Resolves symbolic links, so a linked config.json is shown where it really lies. A missing file
  // fails here, before the host is asked.
  fs::path canonical = fs::canonical(current_config_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return host().reveal_path(canonical);
}

std::expected<void, std::string> copy_text(const std::string& text) { return host().copy_text(text); }

}  // namespace hk
