/*
 * Turns a FileError and the path of config.json into one sentence for the user, with one function
 * for reads and one for writes. Both ask wrong_kind first, because something that is not a file in
 * that place needs the same remedy either way, and then choose by errno code. Codes without a
 * sentence of their own end in a default that carries the error's own text.
 */
#include "config/config_files.h"

#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace hk {
namespace fs = std::filesystem;

namespace {

// The kinds a read and a write share: the name is taken by something that is not a file.
std::optional<std::string> wrong_kind(const fs::path& path, const FileError& error) {
  if (error.kind == FileError::Kind::NotRegular) {
    return fmt::format("config.json at {} is not a regular file. Replace it with a file and reload.", path.string());
  }
  // EISDIR counts only when the kind is System; for other kinds the code is not consulted here.
  if (error.kind == FileError::Kind::System && error.code == EISDIR) {
    return fmt::format("config.json at {} is a folder, not a file. Move the folder away and reload.", path.string());
  }
  return std::nullopt;
}

}  // namespace

std::string config_read_error(const fs::path& path, const FileError& error) {
  if (auto kind = wrong_kind(path, error)) return *kind;
  // Kinds other than System become 0, which matches no case, so they reach the default and its
  // error text.
  switch (error.kind == FileError::Kind::System ? error.code : 0) {
    case ENOENT:
      return fmt::format(
          "config.json was not found at {}. Put it back, or quit and start Harborkit Voza again to write a new one.",
          path.string());
    case EACCES:
    case EPERM:
      return fmt::format("config.json at {} cannot be read: permission denied. Give your user read and write access "
                         "to it.",
                         path.string());
    default:
      return fmt::format("config.json at {} cannot be read: {}.", path.string(), error.text);
  }
}

std::string config_write_error(const fs::path& path, const FileError& error) {
  if (auto kind = wrong_kind(path, error)) return *kind;
  // The folder is named because a save puts a temporary file there and renames it, so the folder's
  // own permissions matter too.
  const std::string dir = path.parent_path().string();
  if (error.kind == FileError::Kind::DanglingLink) {
    return fmt::format("config.json at {} is a link to {}, which does not exist. Point the link at an existing file "
                       "or remove it, then try again.",
                       path.string(), error.link_target.string());
  }
  switch (error.code) {
    // A save creates the file itself, so ENOENT is put down to the folder.
    case ENOENT:
      return fmt::format("config.json cannot be saved: its folder {} is missing. Quit and start Harborkit Voza again "
                         "to make it.",
                         dir);
    case EACCES:
    case EPERM:
      return fmt::format("config.json cannot be saved: permission denied in {}. Give your user write access to that "
                         "folder and to config.json.",
                         dir);
    case EROFS:
      return fmt::format("config.json cannot be saved: {} is on a read-only file system.", dir);
    case ENOSPC:
    // A used-up quota is told like a full disk, since freeing space helps with both.
    case EDQUOT:
      return fmt::format("config.json cannot be saved: no space left on the device that holds {}. Free some space "
                         "and try again.",
                         dir);
    default:
      return fmt::format("config.json at {} cannot be saved: {}.", path.string(), error.text);
  }
}

}  // namespace hk
