#include "kit/overview_store.h"

#include <cerrno>
#include <set>

#include "config/config_writer.h"
#include "core/files.h"
#include "core/log.h"
#include "core/store_saves.h"
#include "platform/save_alert.h"
#include "core/text.h"

namespace hk::kit {
namespace fs = std::filesystem;

fs::path overviews_path() { return config_path().parent_path() / "overviews.json"; }
fs::path overview_tries_path() { return config_path().parent_path() / "overview-tries.json"; }

namespace {

// The texts whose write failed, by file: they are the store's content until a save works,
// so a change is kept in the app. Its lock is taken alone or inside lock_overviews.
struct Unsaved {
  std::mutex mutex;
  std::map<fs::path, std::string> texts;
};
Unsaved& unsaved() {
  static auto* u = new Unsaved;  // never destroyed: a save may be retried while the application exits
  return *u;
}

std::optional<std::string> unsaved_text(const fs::path& path) {
  auto& u = unsaved();
  std::lock_guard lock(u.mutex);
  auto it = u.texts.find(path);
  if (it == u.texts.end()) return std::nullopt;
  return it->second;
}

// Never destroyed, as above.
SaveAlert& g_save_alert = *new SaveAlert(std::string(kOverviewsStore), "Project overviews not saved");

void retry_unsaved();

// Writes one text; keeps it as unsaved when it cannot be, and reports how the store stands.
void write_text_of(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  auto written = replace_file(path, text);
  std::optional<std::pair<fs::path, std::string>> failing;  // a file still unsaved, and why
  {
    auto& u = unsaved();
    std::lock_guard lock(u.mutex);
    if (written) u.texts.erase(path);
    else u.texts.insert_or_assign(path, text);
  }
  if (!written) {
    log_line("overview: could not save " + path.string() + ": " + written.error().text);
    failing.emplace(path, save_failure_reason(written.error()));
  } else if (auto rest = unsaved_text(overviews_path()) ? overviews_path()
                        : unsaved_text(overview_tries_path()) ? overview_tries_path() : fs::path();
             !rest.empty() && rest != path) {
    // The other file is still unsaved: the store is failing until it is written too.
    failing.emplace(rest, "an earlier save failed");
  }
  if (!failing) return g_save_alert.succeeded();
  const auto& [file, reason] = *failing;
  g_save_alert.failed(kept_in_app_only(file.filename().string(), reason),
                      "Harborkit Voza could not write " + file.string() + " because " + reason +
                          ". Your changes stay in the app only and are saved with the next change that can be "
                          "written.",
                      retry_unsaved);
}

void retry_unsaved() {
  auto lock = lock_overviews();
  std::map<fs::path, std::string> texts;
  {
    auto& u = unsaved();
    std::lock_guard hold(u.mutex);
    texts = u.texts;
  }
  for (const auto& [path, text] : texts) write_text_of(path, text);
}

template <class Map>
Map read_store(const fs::path& path, bool set_aside) {
  // A change that could not be written is newer than the file.
  if (auto kept = unsaved_text(path)) {
    if (auto map = parse_record<Map>(*kept)) return std::move(*map);
  }
  auto text = read_regular_file(path);
  if (!text) return {};
  std::string fault;
  if (!is_valid_utf8(*text)) {
    fault = "it is not UTF-8 text";
  } else {
    auto map = parse_record<Map>(*text);
    if (map) return std::move(*map);
    fault = map.error();
  }
  if (set_aside) {
    auto aside = set_aside_broken(path);
    if (aside) {
      log_line("overview: " + path.string() + " could not be read (" + fault + "), set it aside as " +
               aside->string());
    } else {
      log_line("overview: " + path.string() + " could not be read (" + fault + ") nor set aside: " + aside.error());
    }
  }
  return {};
}

template <class Map>
void write_store(const fs::path& path, const Map& map) {
  write_text_of(path, store_text(map));
}

std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// The active runs; its lock is held for one operation only.
struct ActiveRuns {
  std::mutex mutex;
  std::set<std::string> keys;
};
ActiveRuns& active_runs() {
  static ActiveRuns runs;
  return runs;
}

// The latest error of each run; its lock is held for one operation only.
struct RunErrors {
  std::mutex mutex;
  std::map<std::string, std::string> errors;
};
RunErrors& run_errors() {
  static RunErrors errors;
  return errors;
}

}  // namespace

SavedMap load_overviews(const fs::path& path) { return read_store<SavedMap>(path, false); }
FailedMap read_overview_tries(const fs::path& path) { return read_store<FailedMap>(path, false); }
SavedMap load_overviews_for_change(const fs::path& path) { return read_store<SavedMap>(path, true); }
FailedMap read_overview_tries_for_change(const fs::path& path) { return read_store<FailedMap>(path, true); }

std::string store_text(const SavedMap& map) { return to_pretty(write_record(map)); }
std::string store_text(const FailedMap& map) { return to_pretty(write_record(map)); }

void write_overviews(const fs::path& path, const SavedMap& map) { write_store(path, map); }
void write_overview_tries(const fs::path& path, const FailedMap& map) { write_store(path, map); }

std::unique_lock<std::mutex> lock_overviews() { return std::unique_lock<std::mutex>(store_mutex()); }

bool begin_overview_run(const std::string& key) {
  auto& runs = active_runs();
  std::lock_guard lock(runs.mutex);
  return runs.keys.insert(key).second;
}

void end_overview_run(const std::string& key) {
  auto& runs = active_runs();
  std::lock_guard lock(runs.mutex);
  runs.keys.erase(key);
}

bool overview_run_active(const std::string& key) {
  auto& runs = active_runs();
  std::lock_guard lock(runs.mutex);
  return runs.keys.contains(key);
}

void set_overview_error(const std::string& key, std::optional<std::string> error) {
  auto& errors = run_errors();
  std::lock_guard lock(errors.mutex);
  if (error) errors.errors.insert_or_assign(key, std::move(*error));
  else errors.errors.erase(key);
}

std::optional<std::string> overview_error(const std::string& key) {
  auto& errors = run_errors();
  std::lock_guard lock(errors.mutex);
  auto it = errors.errors.find(key);
  if (it == errors.errors.end()) return std::nullopt;
  return it->second;
}

std::string check_key(const std::string& path) { return "check:" + path; }

}  // namespace hk::kit
