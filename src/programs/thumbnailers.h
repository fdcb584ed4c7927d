// thumbnailers.h: which freedesktop thumbnailer renders a file, and its command line.
//
// A file's type comes from the shared MIME-info glob list (mime/globs2 in the XDG data
// folders: weight, type, pattern); its thumbnailer is the first .thumbnailer file (in
// thumbnailers/ of the XDG data folders, in order, files sorted by name) that lists the type
// and whose TryExec program is installed. Images with no such file go to
// gdk-pixbuf-thumbnailer when it is installed. The Exec line's codes are filled with whole
// arguments: %s size, %i input path, %u input address, %o output path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hk {

/// The MIME type of a file name by the glob lists, or nothing when no pattern matches.
[[nodiscard]] std::optional<std::string> mime_type_for_name(const std::string& name);

/// The argument vector that renders input to a PNG at output, at most size pixels wide and
/// high; nothing when no thumbnailer handles the file's type.
[[nodiscard]] std::optional<std::vector<std::string>> thumbnailer_command(const std::filesystem::path& input,
                                                                         const std::filesystem::path& output,
                                                                         int size);

}  // namespace hk
