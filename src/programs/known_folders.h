// known_folders.h: which folders the file commands may reach, and files inside them.
//
// The interface may open, reveal or preview only files inside a folder the application
// already knows: the working folder of a session in the sessions registry, or the project,
// working folder or worktree of a task. Those registries live in higher subsystems, so each
// installs its check here at start; the sessions check runs first and the tasks check only
// after it returned, so their two locks are never held together. Folders are compared as
// given, byte for byte. A file reference is resolved to a canonical regular file inside the
// canonical folder, so "..", absolute paths elsewhere and links pointing outside never pass.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hk {

/// Answers whether a folder text is known to one registry; takes and releases its own lock.
using FolderCheck = std::function<bool(const std::string& folder)>;
/// Installs the sessions registry's check (the working folder of any session).
void set_session_folder_check(FolderCheck check);
/// Installs the task store's check (any task's project, working folder or worktree).
void set_task_folder_check(FolderCheck check);

/// True when the sessions registry or the task store knows the folder text exactly.
[[nodiscard]] bool is_known_folder(const std::string& folder);
/// True when the task store knows the folder text exactly.
[[nodiscard]] bool is_task_folder(const std::string& folder);

/// The canonical path of the regular file a reference names inside the folder; a trailing
/// ":line" or ":line:column" is dropped first. Nothing when the folder is gone, the file is
/// missing, is not a regular file or lies outside the folder.
[[nodiscard]] std::optional<std::filesystem::path> split_line_suffix(const std::string& folder,
                                                                     const std::string& reference);

}  // namespace hk
