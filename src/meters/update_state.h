// update_state.h: the process-wide update state and the update service's start-up helpers.
//
// UpdateState is what the interface sees of self-updates (running version, the update on
// offer, a running check or download, the last error, a note, a required minimum version,
// the fake mode). While "required" is set, menu items, tray clicks and the launcher shortcut
// only bring the canvas forward. The state lives behind lock_update_state, created on first use.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_record.h"
#include "core/locked.h"

namespace hk::meters {

inline constexpr std::string_view kUpdatesNotSetUp = "Updates aren't set up in this build yet";

struct UpdateInfo {
  std::string version, notes;
  std::optional<std::string> date;
};

constexpr auto json_record(std::type_identity<UpdateInfo>) {
  return record("UpdateInfo", field("version", &UpdateInfo::version), field("notes", &UpdateInfo::notes),
                field("date", &UpdateInfo::date));
}

struct UpdateProgress {
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
};

constexpr auto json_record(std::type_identity<UpdateProgress>) {
  return record("UpdateProgress", field("done", &UpdateProgress::done), field("total", &UpdateProgress::total));
}

struct UpdateState {
  std::string current;
  std::optional<UpdateInfo> available;
  bool checking = false;
  std::int64_t checked = 0;
  std::optional<UpdateProgress> progress;
  std::optional<std::string> error, note, required;
  bool fake = false;
};

constexpr auto json_record(std::type_identity<UpdateState>) {
  return record("UpdateState", field("current", &UpdateState::current), field("available", &UpdateState::available),
                field("checking", &UpdateState::checking), field("checked", &UpdateState::checked),
                field("progress", &UpdateState::progress), field("error", &UpdateState::error),
                field("note", &UpdateState::note), field("required", &UpdateState::required),
                field("fake", &UpdateState::fake));
}

/// The state's JSON form, every key present, in the interface's order.
Json update_state_json(const UpdateState& state);

/// The update the last check found in a signed manifest, kept for the install: its version,
/// where its build is, and the size and SHA-256 (lower-case hex) the build must have.
struct PendingUpdate {
  std::string version, url;
  std::uint64_t size = 0;
  std::string sha256;
};

/// What lives behind the update lock: the state the interface sees and the update the last
/// check found, which only the install reads.
struct LockedUpdateState : UpdateState {
  std::optional<PendingUpdate> pending;
};
using UpdateStateGuard = Guard<LockedUpdateState>;

/// Locks the process-wide update state.
[[nodiscard]] UpdateStateGuard lock_update_state();
/// Whether an update is required now (read under the lock for a moment).
bool update_required();
/// The note "Updates aren't set up in this build yet" when there is no public key to check
/// downloads with and the fake mode is off; none otherwise.
std::optional<std::string> updater_setup_note(std::string_view public_key, bool fake);
/// Sends "updates://changed" with the state to "main".
void emit_update_state(const UpdateState& state);

}  // namespace hk::meters
