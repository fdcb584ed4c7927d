// files.h: reading and writing the files the application owns.
//
// Every file the application owns is written whole: to a fresh temporary file in the same
// folder, flushed, then renamed over the old one, so a crash leaves either the old or the new
// content and never half of it. A file that exists but cannot be read or parsed is moved
// aside before anything can overwrite it. Generated names (backups, set-aside copies) never
// replace an existing file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hk {

/// The whole file; fails with the system's description ("No such file or directory").
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
/// Replaces the file's content whole through a temporary file and a rename. When the path is
/// a symbolic link the link stays and its target is replaced. New files get mode 0600; an
/// existing file keeps its mode.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                                 std::string_view data);
/// Creates the file with this content whole (temporary file, then a hard link to the name)
/// and never replaces one: false when the name is taken. New files get mode 0600.
[[nodiscard]] std::expected<bool, std::string> write_new_file(const std::filesystem::path& path,
                                                              std::string_view data);
/// Creates a new file "{stem}{stamp}{ext}" in dir without ever replacing one: the stamp is
/// the milliseconds given, then "-1", "-2"… on a clash. Returns the path created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> create_unique_file(
    const std::filesystem::path& dir, std::string_view stem, std::int64_t stamp, std::string_view ext,
    std::string_view data);
/// Renames a broken store file to "{name}.broken-{ms}" (with a counter on a clash) and returns
/// the new path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> set_aside_broken(const std::filesystem::path& path);
/// The system's text for an errno value ("Permission denied").
std::string errno_text(int err);

}  // namespace hk
