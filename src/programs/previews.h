// previews.h: revealing a task's file and rendering thumbnails of it.
//
// Both commands reach only regular files inside a known folder (known_folders.h). A
// thumbnail is rendered at most once per file version (path, size, modification time): its
// name is a SipHash of those, so a changed file gets a new name and nothing is invalidated.
// At most two thumbnailer processes run in the whole application; each renders into its own
// work folder ("tmp-N") and its process group is killed after more than 7 whole seconds. A
// version whose rendering failed is not tried again while the application runs, and secrets,
// archives and executables (the skip table) are never handed to a thumbnailer. The clean-up
// at start removes thumbnails older than 7 days and work folders left by earlier runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hk {

/// Thumbnails are asked for at this size (pixels).
inline constexpr int kPreviewSize = 960;
/// How many thumbnailer processes may run at once.
inline constexpr unsigned kPreviewSlots = 2;
/// A thumbnailer still running after more than this many whole seconds is killed.
inline constexpr std::chrono::seconds kPreviewSeconds{7};

/// The cache name of a file version: 16 lowercase hex digits of the SipHash-1-3 (zero key)
/// of the path's components, the size and the modification time in nanoseconds since the
/// epoch (a 128-bit number made of whole seconds and nanoseconds), and ".png".
[[nodiscard]] std::string preview_cache_name(std::string_view path, std::uint64_t size, std::uint64_t mtime_seconds,
                                             std::uint32_t mtime_nanos);
/// True for files never rendered: environment files, key files, archives, packages and
/// executables, judged by the ASCII-lowered file name.
[[nodiscard]] bool skip_preview(std::string_view file_name);

/// The canonical path of a file reference inside a known folder. Fails with "This folder does
/// not belong to a task" or "{path} was not found".
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_task_file(const std::string& cwd,
                                                                                  const std::string& path);
/// $XDG_CACHE_HOME/<application>/previews; fails with a sentence when there is no cache folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> previews_dir();

/// Shows the file selected in the file manager.
[[nodiscard]] std::expected<void, std::string> reveal_file_blocking(const std::string& cwd, const std::string& path);

/// Where and how long previews are rendered; the commands use the defaults.
struct PreviewOptions {
  std::optional<std::filesystem::path> dir;  // none: previews_dir()
  std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(kPreviewSeconds) +
                                    std::chrono::seconds(1);
};
/// The thumbnail's path, or nothing when there is none (skipped, failed now or before).
/// Fails only for the folder check, a missing file and a previews folder that cannot be made.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> file_preview_blocking(
    const std::string& cwd, const std::string& path, const PreviewOptions& options = {});

/// Removes thumbnails modified more than 7 days before now and work folders modified before
/// this process started; logs how many thumbnails went.
void clean_previews(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                    std::chrono::system_clock::time_point process_start);
/// The same at the current time with this process's start.
void clean_previews(const std::filesystem::path& dir);
/// Starts the one-time clean-up thread when the previews folder is known (set-up calls it).
void start_previews_clean_up();

}  // namespace hk
