// config_files.h: what the user is told when config.json cannot be read or written.
//
// The system's own texts ("No such file or directory", "No space left on device") say neither
// which file is meant nor what to do about it. Every read and write of config.json, by the
// loader and by the edit path alike, turns its failure into one sentence that names
// config.json and the step that mends it.
#pragma once

#include <filesystem>
#include <string>

#include "core/files.h"

namespace hk {

/// The sentence for a failed read of config.json at path.
[[nodiscard]] std::string config_read_error(const std::filesystem::path& path, const FileError& error);
/// The sentence for a failed write of config.json at path.
[[nodiscard]] std::string config_write_error(const std::filesystem::path& path, const FileError& error);

}  // namespace hk
