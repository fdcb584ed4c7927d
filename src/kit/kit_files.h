// kit_files.h: opening, saving, timing and showing one kit file, and creating new ones.
//
// A file is only read, written or shown when a fresh kit scan of the project lists it under
// exactly the path given: the listing is the permission. Its real path must then lie in the
// kit's folders (kit_places.h), and the bytes come from there. Plugin files are read only.
//
// Every read answers the file's stamp ("modified"): a number made from the file's size,
// nanosecond modification time, device, inode and the bytes read, so an edit that keeps the
// time (cp -p, rsync -t, touch -r) still changes it. A save compares the stamp the editor read
// with the file's stamp now and writes, both under the file's own lock (keyed by its real
// path), so of two saves made from one read exactly one lands and the other is told the file
// changed; the new text (at most 1 MiB) replaces the file whole. The stamp is opaque to the
// interface: it only sends it back and compares it with what stat_kit_file answers.
//
// A kit file that is a link, or lies in a linked folder, is saved through to where the links
// lead, so a shared skill stays shared, but only when that place lies in the kit's folders.
// stat_kit_file names no project, so it answers only for a file this process has read or
// saved for the editor, and only while its real path stays in the folders it was opened from.
// New skills and rules are created exclusively, and only where every existing part of the way
// really lies in the kit's folders: an existing file is never replaced, not even by a racing
// creator, and a .claude link never carries a creation out of the project.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_record.h"

namespace hk::kit {

/// The answer of read_kit_file and write_kit_file.
struct KitFile {
  std::string path;
  std::string text;
  std::int64_t modified = 0;  // the stamp: opaque, 1 to 2^53 - 1 so a browser keeps it exact
  bool read_only = false;
};

constexpr auto json_record(std::type_identity<KitFile>) {
  return record("KitFile", field("path", &KitFile::path), field("text", &KitFile::text),
                field("modified", &KitFile::modified), field("readOnly", &KitFile::read_only));
}

inline constexpr const char* kNotKitFile = "That file is not a skill or rule of this folder";
inline constexpr const char* kTooBig = "That file is over 1 MB, open it in your code editor";
inline constexpr const char* kPluginReadOnly = "Plugin skills are read only";
inline constexpr const char* kChangedOnDisk = "It changed on disk since you opened it";
inline constexpr const char* kNotKitPath = "That file is not a skill or rule";
inline constexpr const char* kLinkOutside =
    "That file links to a place outside this folder's skills and rules, so it was not saved";
inline constexpr const char* kNotOpened = "That file is not open in the skills and rules editor.";

/// The scope under which a fresh scan lists the path ("project", "user" or "plugin").
[[nodiscard]] std::expected<std::string, std::string> check_kit_path(const std::filesystem::path& project,
                                                                     const std::filesystem::path& home,
                                                                     const std::string& path);
/// The file's stamp (links followed), as a read answers it; 0 when it cannot be read.
std::int64_t kit_file_stamp(const std::filesystem::path& path);
/// The checked read behind read_kit_file; the project without trailing "/".
[[nodiscard]] std::expected<KitFile, std::string> load_kit_file(const std::filesystem::path& project,
                                                               const std::filesystem::path& home,
                                                               const std::string& path);
/// Saves the text when the file is listed, writable, at most 1 MiB of text and its stamp is
/// still `modified`; answers the file as saved.
[[nodiscard]] std::expected<KitFile, std::string> write_kit_file(const std::filesystem::path& project,
                                                                const std::filesystem::path& home,
                                                                const std::string& path, const std::string& text,
                                                                std::int64_t modified);
/// The stamp of an absolute .md, .mdc or .cursorrules path that was read or saved here; 0
/// when the file is gone.
[[nodiscard]] std::expected<std::int64_t, std::string> stat_kit_file(const std::string& path);
/// The canonical path of a listed file, for the host to show in the file manager.
[[nodiscard]] std::expected<std::filesystem::path, std::string> kit_file_to_reveal(
    const std::filesystem::path& project, const std::filesystem::path& home, const std::string& path);

/// "release-notes" gives "Release Notes".
std::string title_from_name(std::string_view name);
/// Creates .claude/skills/{name}/SKILL.md from the text or the template; answers its path.
[[nodiscard]] std::expected<std::string, std::string> new_skill(const std::string& project,
                                                               const std::filesystem::path& home,
                                                               const std::string& name,
                                                               const std::optional<std::string>& text);
/// Creates CLAUDE.md, AGENTS.md or .claude/rules/{name}.md; answers its path.
[[nodiscard]] std::expected<std::string, std::string> new_rule(const std::string& project,
                                                              const std::filesystem::path& home,
                                                              const std::string& name);

}  // namespace hk::kit
