// kit_places.h: where the bytes of a kit file may really lie.
//
// A kit file is reached by its listed path, but links decide whose bytes those are: a cloned
// repository can hold CLAUDE.md -> /etc/passwd, a rule -> /proc/self/environ or a .claude
// folder that leads out of the project. Every scan, read, stat, save and creation therefore
// resolves the real path first and goes on only when it lies in one of the kit's real folders
// (the project, its levels' Codex skills, the user's ~/.claude, ~/.agents/skills and ~/.codex,
// and for plugin files the plugins' own folders), never under /proc, /sys or /dev. Outside
// the project a file must also carry a kit file's name (.md, .mdc or .cursorrules), so a
// project's link can never show or overwrite ~/.codex/auth.json. Paths are compared part by
// part, so /work/app-other is never inside /work/app.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hk::kit {

inline constexpr const char* kOutsideKit =
    "That file lies outside this folder's skills and rules, so it is not opened.";
inline constexpr const char* kCreateOutside =
    "That folder leads outside this project's skills and rules, so nothing was created.";

/// True for a name a kit file carries: ending in ".md" or ".mdc", or exactly ".cursorrules".
bool is_kit_file_name(std::string_view name);
/// True when `path` is `root` or lies below it, compared part by part; an empty root holds nothing.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

/// The real folders of one project's kit, each made canonical (folders that do not exist are
/// left out).
struct KitPlaces {
  std::filesystem::path project;              // any file below it
  std::vector<std::filesystem::path> others;  // only files with a kit file's name

  /// True when a real file path may be read, shown or saved.
  bool holds_file(const std::filesystem::path& real) const;
  /// True when a real folder path lies in one of the folders (a place to create in).
  bool holds_folder(const std::filesystem::path& real) const;
};

/// Places from folders as written; each is made canonical here.
KitPlaces make_places(const std::filesystem::path& project, const std::vector<std::filesystem::path>& others);
/// The real path of a file that the places hold, or the sentence: the system's text when it
/// cannot be resolved, kOutsideKit when it lies elsewhere.
[[nodiscard]] std::expected<std::filesystem::path, std::string> real_kit_file(const std::filesystem::path& path,
                                                                            const KitPlaces& places);

}  // namespace hk::kit
