// store_saves.h: which stores could not write their last change, and why.
//
// Every store (tasks, config, trackers, overviews) keeps a change in memory when its file
// cannot be written, and writes it with its next save. This record is the one place that
// knows which stores are failing, so that three things follow from one report: the command
// that made the change answers that it is kept in the app only (SaveWatch, which every
// command body runs under), every window shows it until a save works (the listener, which the
// shell turns into one event to every window, and failing_saves for a window that loads), and
// quitting tries each failing store once more (retry_failed_saves).
//
// A store reports each save: save_failed with the user's sentence and a retry, or
// save_worked. A store that starts over in another folder reports save_worked too, so a
// failure never outlives the folder it was about. The record's lock guards the failures and
// the listener only; it is taken while a store's own lock may be held, and neither the
// listener nor a retry ever runs while it is held.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/json_record.h"

namespace hk {

/// A store whose last save failed: its name ("tasks") and the user's sentence.
struct SaveFailure {
  std::string store;
  std::string text;
  bool operator==(const SaveFailure&) const = default;
};

constexpr auto json_record(std::type_identity<SaveFailure>) {
  return record("SaveFailure", field("store", &SaveFailure::store), field("text", &SaveFailure::text));
}

/// Why a write failed, in words a user can act on ("the disk is full").
std::string save_failure_reason(const FileError& error);
/// "The change is kept in the app only: {file} could not be saved because {reason}."
std::string kept_in_app_only(std::string_view file, std::string_view reason);

/// Records that the store's save failed with this sentence and tells the calling thread's
/// SaveWatch; retry writes the store again (it takes the store's own lock). True when the
/// store's previous save worked, so a new failure streak begins.
bool save_failed(std::string_view store, const std::string& text, std::function<void()> retry);
/// Records that the store's save worked (or that it starts over in another folder).
void save_worked(std::string_view store);
/// The failing stores, by name.
std::vector<SaveFailure> failing_saves();
/// The store's sentence while its saves fail.
std::optional<std::string> save_failure(std::string_view store);
/// Called with the new list whenever a store starts or stops failing or its sentence changes,
/// outside the record's lock, on the thread that saved. Set-up installs it once.
void set_save_listener(std::function<void(const std::vector<SaveFailure>&)> listener);
/// As the application quits: each failing store tries once more and the outcome is logged as
/// "{store}: saved before quitting, after earlier saves had failed" or "{store}: the last save
/// before quitting failed too; the changes since the last good save are lost". Returns how
/// many stores still fail.
std::size_t retry_failed_saves();

/// While it lives, remembers the first save on this thread that failed, so the command that
/// made the change can answer that it is kept in the app only, and why. Watches nest; the
/// innermost one sees the failure.
class SaveWatch {
 public:
  SaveWatch();
  ~SaveWatch();
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;
  /// The sentence of the first failed save since this watch began, if any.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  friend bool save_failed(std::string_view, const std::string&, std::function<void()>);
  SaveWatch* outer_;
  std::optional<std::string> failure_;
};

}  // namespace hk
