/*
 * Sends a file to one of three openers chosen by its extension, and separately asks the user for a
 * folder. Opening checks the folder first, then resolves the reference, then dispatches, so a
 * refused folder or an unresolved path ends the call before any opener is reached.
 */
#include "programs/task_files.h"

#include <algorithm>
#include <array>

#include "core/log.h"
#include "core/text.h"
#include "platform/host.h"
#include "programs/editors.h"
#include "programs/known_folders.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 27> kDefaultAppExtensions = {
    "html", "htm", "pdf",  "png", "jpg", "jpeg", "gif",  "webp", "svg",  "mp4",   "mov",  "webm", "m4v", "mp3",
    "wav",  "m4a", "aac",  "xlsx", "xls", "docx", "doc", "pptx", "ppt", "pages", "numbers", "rtf", "epub"};
constexpr std::array<std::string_view, 11> kRevealExtensions = {"zip", "gz",  "tgz", "tar", "dmg", "pkg",
                                                                "apk", "aab", "ipa", "app", "jar"};

}  // namespace

// Expects the extension without its dot. "PDF" is lowered and matches the first list; an empty or
// unlisted one falls through to the editor.
OpenWith open_with_for_extension(std::string_view extension) {
  std::string ext = ascii_lower(extension);
  if (std::ranges::find(kDefaultAppExtensions, ext) != kDefaultAppExtensions.end()) return OpenWith::DefaultApp;
  if (std::ranges::find(kRevealExtensions, ext) != kRevealExtensions.end()) return OpenWith::FileManager;
  return OpenWith::Editor;
}

std::expected<void, std::string> open_file_blocking(const std::string& cwd, const std::string& path) {
  if (!is_known_folder(cwd)) return std::unexpected(std::string("This folder does not belong to a task"));
  auto file = split_line_suffix(cwd, path);
  if (!file) return std::unexpected(path + " was not found");
  std::string ext = file->extension().string();
  // extension() keeps the dot and only the last part: "a.tar.gz" gives ".gz", then "gz", which is
  // shown in the file manager.
  if (!ext.empty()) ext.erase(0, 1);
  if (!is_valid_utf8(ext)) ext.clear();
  log_line("tasks: open file " + file->string());
  switch (open_with_for_extension(ext)) {
    case OpenWith::DefaultApp:
      return host().open_path(*file);
    case OpenWith::FileManager: {
      std::error_code ec;
      // Links are resolved so that the real file is the one shown; this also fails if the file has
      // vanished since it was resolved above.
      fs::path canonical = fs::canonical(*file, ec);
      if (ec) return std::unexpected(path + " was not found");
      return host().reveal_path(canonical);
    }
    case OpenWith::Editor:
      return open_in_editor(fs::path(cwd), *file);
  }
  return {};
}

std::optional<std::string> pick_folder_blocking() {
  auto chosen = host().pick_folder("Pick the folder for the new task");
  // A cancelled dialog, a failed one and a relative path all end as nothing.
  if (!chosen || !chosen->is_absolute()) return std::nullopt;
  std::string text = utf8_lossy(chosen->string());
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace hk
