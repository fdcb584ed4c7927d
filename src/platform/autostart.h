// autostart.h: launch at login through the XDG autostart file.
//
// Desktop sessions start every program that has a desktop entry in
// $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/). The application registers itself
// with <identifier>.desktop naming its own executable, with no arguments, and unregisters by
// removing that file. The entry's icon is an SVG of the application's mark in the user's icon
// folder, written and removed with it. Every host uses these functions; none of them needs a display.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hk {

/// $XDG_CONFIG_HOME/autostart/com.plumwick.qz.harborkit-next.desktop (an empty path when
/// neither XDG_CONFIG_HOME nor a home folder is known).
std::filesystem::path autostart_file_path();
/// $XDG_DATA_HOME/icons/hicolor/scalable/apps/com.plumwick.qz.harborkit-next.svg, the icon
/// the entry names (empty like the entry's path).
std::filesystem::path autostart_icon_path();
/// True when the autostart file exists as a regular file that is not marked hidden.
bool autostart_registered();
/// Writes (on) or removes (off) the autostart file; fails with a whole sentence.
[[nodiscard]] std::expected<void, std::string> write_autostart(bool on);
/// The desktop entry that starts this executable at login, with its icon when there is one.
std::string autostart_entry(const std::filesystem::path& executable, const std::filesystem::path& icon);
/// An Exec= value for one path, quoted as desktop entries require.
std::string desktop_exec_quote(std::string_view path);

}  // namespace hk
