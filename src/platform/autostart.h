// autostart.h: launch at login through the XDG autostart file.
//
// Desktop sessions start every program that has a desktop entry in
// $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/). The application registers itself
// with <identifier>.desktop naming its own executable, with no arguments, and unregisters by
// removing that file. Every host uses these functions; none of them needs a display.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hk {

/// $XDG_CONFIG_HOME/autostart/com.plumwick.qz.harborkit-next.desktop (an empty path when
/// neither XDG_CONFIG_HOME nor a home folder is known).
std::filesystem::path autostart_file_path();
/// True when the autostart file exists as a regular file that is not marked hidden.
bool autostart_registered();
/// Writes (on) or removes (off) the autostart file; fails with a whole sentence.
[[nodiscard]] std::expected<void, std::string> write_autostart(bool on);
/// The desktop entry that starts this executable at login.
std::string autostart_entry(const std::filesystem::path& executable);
/// An Exec= value for one path, quoted as desktop entries require.
std::string desktop_exec_quote(std::string_view path);

}  // namespace hk
