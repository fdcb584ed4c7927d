// desktop_entry.h: freedesktop desktop-entry files (.desktop, .thumbnailer), read without GIO.
//
// Editors are found by their desktop-file id and thumbnailers by their .thumbnailer files;
// both use the desktop-entry format: groups of "Key=Value" lines. An Exec line is split into
// an argument vector by the format's own quoting rules and its field codes (%f, %u, %o…) are
// replaced by whole argument values, so a file name never passes through a shell and can
// never add or split arguments.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hk {

/// One parsed file: group name → key → value (string escapes \s \n \t \r \\ undone; localised
/// keys such as "Name[de]" are kept under their full name).
struct DesktopEntry {
  std::filesystem::path file;
  std::map<std::string, std::map<std::string, std::string>> groups;

  /// The value of a key in a group, or nothing.
  [[nodiscard]] std::optional<std::string> get(std::string_view group, std::string_view key) const;
};

/// Parses the text of a desktop-entry file; fails with a sentence naming the first bad line.
[[nodiscard]] std::expected<DesktopEntry, std::string> parse_desktop_entry(std::string_view text);
/// Reads and parses a file.
[[nodiscard]] std::expected<DesktopEntry, std::string> read_desktop_entry(const std::filesystem::path& file);

/// Splits an Exec value into words by the desktop-entry quoting rules (double quotes, with
/// \" \` \$ \\ inside them); field codes stay in the words. Fails on an unclosed quote.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> split_exec(std::string_view exec);

/// The values of one field code: a word that is exactly this code becomes these words (none
/// removes it); inside a longer word the code becomes the first value (or nothing).
using FieldCodes = std::function<std::optional<std::vector<std::string>>(char code)>;
/// The argument vector of an Exec value: words split, "%%" made "%", every code answered by
/// codes() replaced, and codes it does not know removed.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> expand_exec(std::string_view exec,
                                                                              const FieldCodes& codes);

/// The data folders in order of precedence: $XDG_DATA_HOME (default ~/.local/share), then
/// each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
[[nodiscard]] std::vector<std::filesystem::path> xdg_data_dirs();
/// A file:// address for an absolute path, with every byte outside the unreserved set and "/"
/// percent-encoded.
[[nodiscard]] std::string file_uri(const std::filesystem::path& path);

}  // namespace hk
