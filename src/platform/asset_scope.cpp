/*
 * Decides which local files a page may load and converts between such paths and asset URLs. A
 * request is resolved once, then looked up among the single files and compared with each folder,
 * and the caller gets the resolved path back to open. Files are resolved when they are allowed,
 * folders on each request. The URL functions share no state with the scope and judge only the form
 * of an address, so a decoded path still has to pass admit.
 */
#include "platform/asset_scope.h"

#include <system_error>

namespace hk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAssetPrefix = "asset://localhost";

// Compares whole parts: "/a/../b" is caught, while names such as "a..b" or "..." pass. Empty parts
// from doubled slashes pass too.
bool has_dot_parts(std::string_view path) {
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "." || part == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// True when path lies strictly below root; both are resolved paths.
bool strictly_below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  // The root is used up here, so whatever is left of path lies below it. Equal paths leave
  // nothing, which keeps the folder itself out; "/x/notes2" already failed against "/x/notes"
  // because parts are compared, not characters.
  return p != path.end();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AssetScope::allow_folder(const fs::path& root) {
  std::lock_guard lock(mutex_);
  fs::path normal = root.lexically_normal();
  // lexically_normal keeps a trailing slash, which leaves filename() empty, and admit skips a root
  // without a filename.
  if (!normal.has_filename()) normal = normal.parent_path();  // "/x/notes/" names "/x/notes"
  roots_.push_back(normal);
}

void AssetScope::allow_file(const fs::path& file) {
  std::error_code ec;
  // Resolved before the lock is taken, so a slow disk holds nobody up. A file that cannot be
  // resolved yet is kept as normalised text and matches only if it later resolves to exactly that
  // path.
  fs::path resolved = fs::canonical(file, ec);
  std::lock_guard lock(mutex_);
  files_.insert(ec ? file.lexically_normal() : resolved);
}

std::optional<fs::path> AssetScope::admit(std::string_view requested) const {
  if (requested.empty() || requested.front() != '/') return std::nullopt;
  if (requested.find('\0') != std::string_view::npos || has_dot_parts(requested)) return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::canonical(fs::path(std::string(requested)), ec);
  if (ec || !fs::is_regular_file(resolved, ec) || ec) return std::nullopt;

  // The roots are copied out so that the disk lookups below run without the mutex.
  std::vector<fs::path> roots;
  {
    std::lock_guard lock(mutex_);
    if (files_.contains(resolved)) return resolved;
    roots = roots_;
  }
  for (const auto& root : roots) {
    // The folder itself must be a real folder: a notes folder that is a link would otherwise
    // widen what is served to wherever it points (the home folder, say). Links above it
    // (a linked home) are followed as usual.
    if (!root.has_filename() || fs::is_symlink(fs::symlink_status(root, ec))) continue;
    // Only the parent is resolved and the last name is put back as it was, so the check below
    // still sees a link there. With /home/u linked to /data/u, "/home/u/notes" becomes
    // "/data/u/notes".
    fs::path real_root = fs::canonical(root.parent_path(), ec) / root.filename();
    if (ec || !fs::is_directory(fs::symlink_status(real_root, ec))) continue;
    if (strictly_below(resolved, real_root)) return resolved;
  }
  return std::nullopt;
}

std::optional<std::string> asset_path_from_url(std::string_view url) {
  if (!url.starts_with(kAssetPrefix)) return std::nullopt;
  url.remove_prefix(kAssetPrefix.size());
  if (url.empty() || url.front() != '/') return std::nullopt;
  // Cut before decoding, so an encoded "%3F" or "%23" stays part of the file name.
  if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  std::string path;
  for (std::size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (c == '%') {
      // Both digits must exist: "%4" at the end is refused. A full "%2F" gives 2 * 16 + 15 = 47, a
      // slash.
      if (i + 2 >= url.size()) return std::nullopt;
      int hi = hex_value(url[i + 1]), lo = hex_value(url[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    path += c;
  }
  // "asset://localhost/%2Fhome%2F…" decodes to "//home/…": one leading slash is enough.
  std::size_t extra = 0;
  while (extra + 1 < path.size() && path[extra + 1] == '/') ++extra;
  path.erase(0, extra);
  return path;
}

std::string asset_url_for_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(kAssetPrefix);
  url += '/';
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace hk
