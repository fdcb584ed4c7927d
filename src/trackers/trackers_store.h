// trackers_store.h: the process-wide trackers store, its lock and its two files.
//
// TrackersState holds the content of trackers.json and links.json plus what is never written
// (account errors, token cache, field and state caches, failed jobs to retry). Every change is
// made under lock_trackers; save_trackers writes each file whose text changed whole
// (temporary file and rename) and sends "trackers://changed" to "main". The lock is never held across a network request
// and never together with another store's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/locked.h"
#include "trackers/retry_jobs.h"
#include "trackers/tracker_records.h"
#include "trackers/status_rules.h"
#include "trackers/store_text.h"

namespace hk::trackers {

/// The ids of a Jira site's sprint field and acceptance-criteria field, each when it has one.
struct JiraFieldIds {
  std::optional<std::string> sprint, criteria;
};

struct TrackersState {
  std::filesystem::path dir;  // folder of trackers.json and links.json; empty until loaded
  std::uint64_t version = 0;
  TrackersFile file;
  Links links;
  std::map<std::string, std::string> account_errors;  // account id -> last error
  std::map<std::string, std::string> token_cache;     // account id -> token (memory only)
  // "{account}|{project}|{type}" -> the Azure DevOps states of that work-item type (memory only)
  std::map<std::string, std::vector<TypeState>> type_states;
  std::map<std::string, JiraFieldIds> field_cache;  // account id -> its Jira custom fields (memory only)
  std::map<std::uint64_t, RetryJob> retries;  // failed work the user may retry (memory only)
  std::uint64_t last_retry_id = 0;
  StoreTextWriter texts;  // the files' and the view's texts, kept between saves
};

/// The snapshot of the store that commands answer and "trackers://changed" carries, as its
/// compact JSON text.
struct TrackersView {
  std::uint64_t version = 0;
  std::shared_ptr<const std::string> shared;
  const std::string& text() const { return *shared; }
  /// The view as a JSON tree (small callers and tests).
  Json json() const;
  /// The view as a command's answer, sent as its text without being rebuilt.
  Json answer() const;
};

/// Exclusive access to the TrackersState until it goes out of scope.
using TrackersGuard = Guard<TrackersState>;

/// The name of the trackers store in the record of failing saves (core/store_saves.h).
inline constexpr std::string_view kTrackersStore = "trackers";

/// Locks the process-wide trackers store.
[[nodiscard]] TrackersGuard lock_trackers();
/// The TrackersView of the locked store, as a JSON tree.
Json trackers_view(const TrackersState& state);
/// The TrackersView of the locked store, from the kept texts.
TrackersView current_view(TrackersState& state);
/// Writes each file of the locked store whose text (updated by the caller) changed since it
/// was last written; nothing before the store is loaded. A failure is logged as "trackers:
/// could not save {}: {}", told to the user once per streak, reported to the record of
/// failing saves ("The change is kept in the app only: …", with a retry for the quit) and
/// tried again at the next save; the store keeps the change.
void write_changed_files(TrackersState& state);
/// Bumps the version, writes the files that changed (write_changed_files), sends
/// "trackers://changed" to "main" once set-up opened the slot, and returns the view. Takes
/// the lock itself.
TrackersView save_trackers();
/// Opens the slot through which save_trackers sends its event; set-up does this once.
void enable_tracker_events();

}  // namespace hk::trackers
