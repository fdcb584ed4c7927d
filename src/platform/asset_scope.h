// asset_scope.h: which local files a page may load through the asset scheme.
//
// Pages show note images (anything below the notes folder) and preview pictures (single
// files the core admits at run time). A request names an absolute path; it is refused when
// any of its parts is "." or "..", and otherwise resolved with every symbolic link followed,
// so a link inside the notes folder that points elsewhere is judged by where it points. A
// folder that is itself a link allows nothing. Only regular files are served. Safe to use
// from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hk {

class AssetScope {
 public:
  /// Everything strictly below this folder (resolved when a request comes, so the folder
  /// may appear later).
  void allow_folder(const std::filesystem::path& root);
  /// This one file, as it resolves now.
  void allow_file(const std::filesystem::path& file);
  /// The resolved path of an allowed regular file, or none.
  [[nodiscard]] std::optional<std::filesystem::path> admit(std::string_view requested) const;

 private:
  mutable std::mutex mutex_;  // guards roots_ and files_
  std::vector<std::filesystem::path> roots_;
  std::set<std::filesystem::path> files_;
};

/// The absolute file path an asset URL names: "asset://localhost/" followed by the
/// percent-encoded path (slashes encoded or not). None for another host, a relative path, a
/// bad escape or a NUL byte.
[[nodiscard]] std::optional<std::string> asset_path_from_url(std::string_view url);
/// The asset URL of an absolute path (each byte outside the unreserved set encoded).
[[nodiscard]] std::string asset_url_for_path(std::string_view path);

}  // namespace hk
