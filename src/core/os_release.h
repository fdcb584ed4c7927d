// os_release.h: the system's own name for itself, as the start log and the usage record give it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hk {

/// PRETTY_NAME of an os-release file, unquoted; none when the file or the key is missing or the
/// name is empty.
std::optional<std::string> os_pretty_name(const std::filesystem::path& os_release = "/etc/os-release");

}  // namespace hk
