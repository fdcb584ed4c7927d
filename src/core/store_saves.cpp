/*
 * Keeps one process-wide record of the stores whose latest reported save failed, and hands a
 * listener the whole list when that record changes. Saving code reports each outcome through
 * save_failed or save_worked, and a failure carries the retry that retry_failed_saves runs before
 * quitting. Apart from the record, a SaveWatch catches the first failure reported on its own
 * thread while it is the innermost watch.
 */
#include "core/store_saves.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"

namespace hk {
namespace {

struct Failing {
  std::string text;
  std::function<void()> retry;
};

struct Record {
  std::mutex mutex;  // guards both members; taken after a store's own lock, never before one
  std::map<std::string, Failing, std::less<>> failing;
  std::function<void(const std::vector<SaveFailure>&)> listener;
};

// Never destroyed: a run winding up while the application exits may still save.
Record& record_of_saves() {
  static auto* r = new Record;
  return *r;
}

thread_local SaveWatch* t_watch = nullptr;

// The caller holds r.mutex; the copy can then be used after the lock is released.
std::vector<SaveFailure> list_of(const Record& r) {
  std::vector<SaveFailure> out;
  for (const auto& [store, failing] : r.failing) out.push_back(SaveFailure{store, failing.text});
  return out;
}

void tell(const std::function<void(const std::vector<SaveFailure>&)>& listener,
          const std::vector<SaveFailure>& list) {
  if (listener) listener(list);
}

}  // namespace

// The result completes a sentence ending in "because", as in kept_in_app_only, hence the
// fallback's "of an error (...)".
std::string save_failure_reason(const FileError& error) {
  if (error.kind == FileError::Kind::System) {
    switch (error.code) {
      case ENOSPC:
      case EDQUOT:
        return "the disk is full";
      case EROFS:
      case EACCES:
      case EPERM:
        return "the config folder is read-only";
      default:
        break;
    }
  }
  return fmt::format("of an error ({})", error.text);
}

std::string kept_in_app_only(std::string_view file, std::string_view reason) {
  return fmt::format("The change is kept in the app only: {} could not be saved because {}.", file, reason);
}

bool save_failed(std::string_view store, const std::string& text, std::function<void()> retry) {
  // Runs before the check for a repeated failure, so a watch also catches one the record already
  // holds.
  if (t_watch && !t_watch->failure_) t_watch->failure_ = text;
  auto& r = record_of_saves();
  std::function<void(const std::vector<SaveFailure>&)> listener;
  std::vector<SaveFailure> list;
  bool began = false;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.failing.find(store);
    // If a store fails with text A, then A again, then B, the listener is told for the first A and
    // for B, but only the first A returns true.
    began = it == r.failing.end();
    bool changed = began || it->second.text != text;
    // Replaced even when the text is unchanged, so the record holds the newest retry.
    r.failing.insert_or_assign(std::string(store), Failing{text, std::move(retry)});
    if (!changed) return false;
    listener = r.listener;
    list = list_of(r);
  }
  // Called after the lock is released, so the listener may call failing_saves, which takes the
  // same mutex.
  tell(listener, list);
  return began;
}

void save_worked(std::string_view store) {
  auto& r = record_of_saves();
  std::function<void(const std::vector<SaveFailure>&)> listener;
  std::vector<SaveFailure> list;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.failing.find(store);
    if (it == r.failing.end()) return;
    r.failing.erase(it);
    listener = r.listener;
    list = list_of(r);
  }
  tell(listener, list);
}

std::vector<SaveFailure> failing_saves() {
  auto& r = record_of_saves();
  std::lock_guard lock(r.mutex);
  return list_of(r);
}

std::optional<std::string> save_failure(std::string_view store) {
  auto& r = record_of_saves();
  std::lock_guard lock(r.mutex);
  auto it = r.failing.find(store);
  if (it == r.failing.end()) return std::nullopt;
  return it->second.text;
}

void set_save_listener(std::function<void(const std::vector<SaveFailure>&)> listener) {
  auto& r = record_of_saves();
  std::lock_guard lock(r.mutex);
  r.listener = std::move(listener);
}

std::size_t retry_failed_saves() {
  auto& r = record_of_saves();
  std::vector<std::pair<std::string, std::function<void()>>> retries;
  {
    std::lock_guard lock(r.mutex);
    // Copied because a retry that reports back erases or replaces its own entry in the map.
    for (const auto& [store, failing] : r.failing) retries.emplace_back(store, failing.retry);
  }
  std::size_t still = 0;
  // Each retry takes its store's lock and reports back here, so none runs under this lock.
  for (const auto& [store, retry] : retries) {
    if (retry) retry();
    // A retry returns nothing, so its outcome is read from the record; a store with an empty retry
    // still counts as failing.
    if (save_failure(store)) {
      ++still;
      log_line(fmt::format("{}: the last save before quitting failed too; the changes since the last good save are lost",
                           store));
    } else {
      log_line(fmt::format("{}: saved before quitting, after earlier saves had failed", store));
    }
  }
  return still;
}

// Watches nest like a stack, so they must end on their own thread in reverse order; an inner
// watch's failure is not passed to the outer one.
SaveWatch::SaveWatch() : outer_(t_watch) { t_watch = this; }
SaveWatch::~SaveWatch() { t_watch = outer_; }

}  // namespace hk
