// update_check.h: checking for, downloading, verifying and installing updates.
//
// The updater is our own. It reads the maker's signed manifest (update_manifest.h) and uses
// nothing in it before its Ed25519 signature is checked with the configured public key; it
// offers and installs only a version newer than the running one. The install streams the
// build into a file beside the running binary, checks that file's size and SHA-256 against
// the signed ones, renames it into place and restarts into it (update_download.h). Manifest
// and build are fetched over https only. Every state change goes through lock_update_state
// and is emitted after the lock is released.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "http/http_client.h"
#include "meters/update_state.h"

namespace hk::meters {

inline constexpr std::string_view kLinuxPlatformKey = "linux-x86_64";

/// What the update service needs of the rest of the program; the defaults come from the
/// application context and the shell, tests put their own in.
struct UpdateDeps {
  std::vector<std::string> endpoints;  // the manifest's address is the first
  std::string public_key;              // base64 of the raw 32-byte Ed25519 key
  std::filesystem::path executable;    // the running binary, replaced by an install
  std::function<std::int64_t()> now_ms;
  std::function<void(const UpdateState&)> emit = emit_update_state;
  /// Brings the main window forward and hides the launcher when a minimum version is newly
  /// required.
  std::function<void()> on_required;
  /// Whether the folder of the running binary can take a new file (a seam for tests that
  /// run as root).
  std::function<bool(const std::filesystem::path& folder)> folder_writable;
  /// Leaves the application through its clean exit steps and execs the new binary; does not
  /// return in the application.
  std::function<void(const std::filesystem::path& binary)> restart;
  /// Sleeps between the fake download's steps.
  std::function<void(std::chrono::milliseconds)> pause;
  /// What every update request starts from; the updater sets its own time limits and
  /// redirect rule (test builds put their loopback server's certificate here).
  HttpCaller http;
  std::uint64_t max_download = 512ull * 1024 * 1024;
  /// The fake mode ("1", "broken" or "mandatory"): checks and installs are played without a
  /// server or a key; none for real updates. The shell reads it from the environment.
  std::optional<std::string> fake;
};

/// Major, minor and patch of a version text; a piece that is not a plain number counts 0.
std::array<std::uint64_t, 3> parse_version(std::string_view text);

/// One mandatory check; true when a minimum version is required after it.
bool check_mandatory(const UpdateDeps& deps);
/// One update check; answers the state at its end (or at once when one already runs).
UpdateState check_for_update(const UpdateDeps& deps);
/// The install command: null after a fake install, an error sentence when it cannot start or
/// fails; after a real install it restarts (through deps.restart) and answers null only when
/// the restart hook returns, as it does in tests.
[[nodiscard]] std::expected<Json, std::string> install_update(const UpdateDeps& deps);

/// How the update loop waits; true when it should stop.
using UpdateWait = std::function<bool(std::chrono::milliseconds)>;
/// The update service's body: a mandatory check, a minute's pause (5 s in the fake mode,
/// none when an update is required), then an update check every six hours.
void run_update_loop(const UpdateDeps& deps, const UpdateWait& wait);

inline constexpr std::chrono::milliseconds kFirstCheckWait{60'000};
inline constexpr std::chrono::milliseconds kFakeFirstCheckWait{5'000};
inline constexpr std::chrono::milliseconds kCheckPeriod{21'600'000};

}  // namespace hk::meters
