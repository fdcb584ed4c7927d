#include "kit/overview_store.h"

#include <cerrno>
#include <set>

#include "config/config_writer.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"

namespace hk::kit {
namespace fs = std::filesystem;

fs::path overviews_path() { return config_path().parent_path() / "overviews.json"; }
fs::path overview_tries_path() { return config_path().parent_path() / "overview-tries.json"; }

namespace {

template <class Map>
Map read_store(const fs::path& path, bool set_aside) {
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
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (auto written = write_file_atomic(path, store_text(map)); !written) {
    log_line("overview: could not save " + path.string() + ": " + written.error());
  }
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
