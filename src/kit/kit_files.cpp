#include "kit/kit_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "kit/kit_scan.h"
#include "kit/kit_walk.h"

namespace hk::kit {
namespace fs = std::filesystem;

std::expected<std::string, std::string> check_kit_path(const fs::path& project, const fs::path& home,
                                                       const std::string& path) {
  auto list = list_skills_scan(project, home);
  for (const auto& e : list.skills) {
    if (e.path == path) return e.scope;
  }
  for (const auto& r : list.rules) {
    if (r.path == path) return r.scope;
  }
  return std::unexpected(std::string(kNotKitFile));
}

std::int64_t kit_file_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

namespace {

std::expected<KitFile, std::string> read_checked(const std::string& path, const std::string& scope) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) > kKitFileLimit) return std::unexpected(std::string(kTooBig));
  auto text = read_regular_file(path);
  if (!text) return std::unexpected(text.error().text);
  if (text->size() > kKitFileLimit) return std::unexpected(std::string(kTooBig));
  if (!is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return KitFile{path, std::move(*text), kit_file_mtime(path), scope == "plugin"};
}

bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Where a save lands: the file with every link on its way resolved (the file itself or a
// linked skill folder), so a shared skill stays shared; only when that place lies in one of
// the folders the scan looks in, so a link can never carry a save anywhere else.
std::expected<fs::path, std::string> save_target(const fs::path& project, const fs::path& home,
                                                 const fs::path& file) {
  std::error_code ec;
  fs::path target = fs::canonical(file, ec);
  if (ec) return std::unexpected(ec.message());
  for (const auto& root : kit_roots(project, home)) {
    fs::path real = fs::canonical(root, ec);
    if (!ec && inside(target, real)) return target;
  }
  return std::unexpected(std::string(kLinkOutside));
}

}  // namespace

std::expected<KitFile, std::string> load_kit_file(const fs::path& project, const fs::path& home,
                                                  const std::string& path) {
  auto scope = check_kit_path(project, home, path);
  if (!scope) return std::unexpected(scope.error());
  return read_checked(path, *scope);
}

std::expected<KitFile, std::string> write_kit_file(const fs::path& project, const fs::path& home,
                                                   const std::string& path, const std::string& text,
                                                   std::int64_t modified) {
  auto scope = check_kit_path(project, home, path);
  if (!scope) return std::unexpected(scope.error());
  if (*scope == "plugin") return std::unexpected(std::string(kPluginReadOnly));
  // A text the editor could not open again is refused before anything is written.
  if (text.size() > kKitFileLimit) return std::unexpected(std::string(kTooBig));
  if (modified != kit_file_mtime(path)) return std::unexpected(std::string(kChangedOnDisk));
  auto target = save_target(project, home, path);
  if (!target) return std::unexpected(target.error());
  if (auto written = write_file_atomic(*target, text); !written) return std::unexpected(written.error());
  log_line("skills: saved " + log_value(path));
  return read_checked(path, *scope);
}

std::expected<std::int64_t, std::string> stat_kit_file(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  bool kit_name = name.ends_with(".md") || name.ends_with(".mdc") || name == ".cursorrules";
  if (!path.starts_with('/') || !kit_name) return std::unexpected(std::string(kNotKitPath));
  return kit_file_mtime(path);
}

std::expected<fs::path, std::string> kit_file_to_reveal(const fs::path& project, const fs::path& home,
                                                       const std::string& path) {
  auto scope = check_kit_path(project, home, path);
  if (!scope) return std::unexpected(scope.error());
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::unexpected(ec.message());
  return real;
}

}  // namespace hk::kit
