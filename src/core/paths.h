// paths.h: where the application keeps its files.
//
// Configuration and state live in $XDG_CONFIG_HOME/com.plumwick.qz.harborkit-next/ (0700),
// thumbnails in $XDG_CACHE_HOME/com.plumwick.qz.harborkit-next/, the log in the per-user
// runtime folder. Nothing goes to a shared folder under a guessable name: without a home
// folder the application uses a fresh private folder made with mkdtemp.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hk {

inline constexpr std::string_view kAppIdentifier = "com.plumwick.qz.harborkit-next";

/// $HOME, or the password database's home folder; nothing when neither names a folder.
std::optional<std::filesystem::path> home_dir();
/// The configuration folder, created with mode 0700 when missing. Nothing when there is no
/// home folder and no $XDG_CONFIG_HOME.
std::optional<std::filesystem::path> config_dir();
/// The cache folder (not created here); nothing without a home folder and $XDG_CACHE_HOME.
std::optional<std::filesystem::path> cache_dir();
/// A private folder for the log and other run-time files: $XDG_RUNTIME_DIR when it exists,
/// else a 0700 folder under $XDG_STATE_HOME (or ~/.local/state), else a fresh mkdtemp folder.
std::filesystem::path private_runtime_dir();
/// A fresh folder "{prefix}XXXXXX" with mode 0700 in $TMPDIR (or /tmp).
[[nodiscard]] std::expected<std::filesystem::path, std::string> make_private_temp_dir(std::string_view prefix);
/// Creates dir (and its parents) and sets its mode to 0700.
[[nodiscard]] std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace hk
