// agents.h: finding the agents' command-line programs, `claude` and `codex`.
//
// They are installed in many ways (their own installers, npm, node version managers, the
// desktop apps), so besides the PATH a fixed list of folders is searched, with the version
// folders of nvm, fnm and vite-plus newest first. Nothing is cached: every search looks
// again. The installers run only as user-started lines in a terminal window, with fixed
// https addresses and curl limited to https.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hk {

/// One version folder of a node version manager: its parsed version and its path with the
/// suffix folders appended.
struct VersionDir {
  std::vector<std::uint32_t> version;
  std::filesystem::path path;
};

/// The reply of the agents check: each program's full path, or nothing.
struct AgentsFound {
  std::optional<std::string> claude;
  std::optional<std::string> codex;
};
[[nodiscard]] Json agents_found_json(const AgentsFound& found);

/// The first folder of the PATH text, then of cli_search_dirs, that holds a regular file of
/// that name (links followed; the execute bit is not examined); the path as formed.
[[nodiscard]] std::optional<std::filesystem::path> find_cli(std::string_view name, std::string_view path_text,
                                                            const std::filesystem::path& home);
/// The extra folders searched after the PATH, in order (missing ones included).
[[nodiscard]] std::vector<std::filesystem::path> cli_search_dirs(const std::filesystem::path& home);
/// The version folders under a folder that exist with their suffixes, newest first.
[[nodiscard]] std::vector<std::filesystem::path> version_dirs(const std::filesystem::path& folder,
                                                              const std::vector<std::string>& suffixes);
/// The version of a folder name: leading "v"s dropped, pieces split at "." that parse as
/// unsigned 32-bit numbers ("v20.11.1" → 20, 11, 1; "18.x" → 18; "system" → none).
[[nodiscard]] std::vector<std::uint32_t> parse_version_name(std::string_view name);
/// The PATH for a started agent program: its own folder in front unless already listed.
[[nodiscard]] std::string child_path_env(const std::filesystem::path& program, const std::string& path_text);

/// Searches both programs (with fresh, the login shell is asked again first) and logs it.
[[nodiscard]] AgentsFound agents_found_blocking(const std::filesystem::path& home, bool fresh);

/// The installer line of an agent ("claude" or "codex", exact); fails with "unknown agent {}".
[[nodiscard]] std::expected<std::string, std::string> installer_line(std::string_view agent);
/// Runs the installer line in a new terminal window; the error of open_in_terminal unchanged.
[[nodiscard]] std::expected<void, std::string> install_agent_blocking(const std::string& line,
                                                                      const std::string& terminal_app,
                                                                      const std::string& agent);

}  // namespace hk
