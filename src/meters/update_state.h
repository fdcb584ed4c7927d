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

namespace hk::meters {

inline constexpr std::string_view kUpdatesNotSetUp = "Updates aren't set up in this build yet";

struct UpdateInfo {
  std::string version, notes;
  std::optional<std::string> date;
};

struct UpdateProgress {
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
};

struct UpdateState {
  std::string current;
  std::optional<UpdateInfo> available;
  bool checking = false;
  std::int64_t checked = 0;
  std::optional<UpdateProgress> progress;
  std::optional<std::string> error, note, required;
  bool fake = false;
};

/// The state's JSON form, every key present, in the interface's order.
Json update_state_json(const UpdateState& state);

/// The update the last check found in a signed manifest, kept for the install: its version,
/// where its build is, and the size and SHA-256 (lower-case hex) the build must have.
struct PendingUpdate {
  std::string version, url;
  std::uint64_t size = 0;
  std::string sha256;
};

class UpdateStateGuard {
 public:
  UpdateStateGuard(std::unique_lock<std::mutex> lock, UpdateState& state, std::optional<PendingUpdate>& pending)
      : lock_(std::move(lock)), state_(state), pending_(pending) {}
  UpdateState* operator->() { return &state_; }
  UpdateState& operator*() { return state_; }
  std::optional<PendingUpdate>& pending() { return pending_; }

 private:
  std::unique_lock<std::mutex> lock_;
  UpdateState& state_;
  std::optional<PendingUpdate>& pending_;
};

/// Locks the process-wide update state.
[[nodiscard]] UpdateStateGuard lock_update_state();
/// Whether an update is required now (read under the lock for a moment).
bool update_required();
/// HARBORKIT_FAKE_UPDATE when it is "1", "broken" or "mandatory"; none otherwise. Read once
/// by the shell's wiring, which hands it to the updater (UpdateDeps::fake).
std::optional<std::string> fake_update_mode();
/// The note "Updates aren't set up in this build yet" when there is no public key to check
/// downloads with and the fake mode is off; none otherwise.
std::optional<std::string> updater_setup_note(std::string_view public_key, bool fake);
/// Sends "updates://changed" with the state to "main".
void emit_update_state(const UpdateState& state);

}  // namespace hk::meters
