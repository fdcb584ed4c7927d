// task_files.h: opening a file of a task's folder, and choosing a task's project folder.
//
// A file reference from the interface (relative to the task's or session's folder, maybe
// with ":line" or ":line:column") goes, by its extension, to its default application
// (media and office documents), to the file manager (archives and packages, shown selected)
// or to the user's code editor (everything else). Only files inside a known folder are
// reached.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace hk {

/// What open_file does with a file of this extension (compared in lower case).
enum class OpenWith { DefaultApp, FileManager, Editor };
[[nodiscard]] OpenWith open_with_for_extension(std::string_view extension);

/// Opens a file of a known folder. Fails with "This folder does not belong to a task",
/// "{path} was not found", the opener's error or the editor's sentence.
[[nodiscard]] std::expected<void, std::string> open_file_blocking(const std::string& cwd, const std::string& path);
/// Shows the folder dialog for a new task; the chosen folder without trailing "/", or nothing.
[[nodiscard]] std::optional<std::string> pick_folder_blocking();

}  // namespace hk
