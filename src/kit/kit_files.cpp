#include "kit/kit_files.h"

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "gitops/repo_lock.h"
#include "kit/kit_places.h"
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

namespace {

// The stamp of what one read saw: the metadata taken before the bytes were read, and the
// bytes (none for a file over the limit). A browser keeps integers exact up to 2^53, so the
// hash is cut to 53 bits; 0 stays free to mean "not known".
std::int64_t stamp_of(const struct stat& st, const std::optional<std::string>& bytes) {
  std::hash<std::string_view> hash;
  const std::uint64_t parts[] = {static_cast<std::uint64_t>(st.st_dev),
                                 static_cast<std::uint64_t>(st.st_ino),
                                 static_cast<std::uint64_t>(st.st_size),
                                 static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                                 bytes ? 1u : 0u,
                                 bytes ? hash(*bytes) : 0u};
  std::uint64_t h = hash(std::string_view(reinterpret_cast<const char*>(parts), sizeof parts));
  h &= (std::uint64_t{1} << 53) - 1;
  return static_cast<std::int64_t>(h == 0 ? 1 : h);
}

// Reads the real file; the answer carries the path as the caller gave it.
std::expected<KitFile, std::string> read_checked(const std::string& path, const fs::path& real,
                                                 const std::string& scope) {
  auto read = read_with_stat(real, kKitFileLimit);
  if (!read) return std::unexpected(read.error());
  if (!read->bytes) return std::unexpected(std::string(kTooBig));
  if (!is_valid_utf8(*read->bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  std::int64_t stamp = stamp_of(read->st, read->bytes);
  return KitFile{path, std::move(*read->bytes), stamp, scope == "plugin"};
}

// The files the editor has open, with the places they were opened from: stat_kit_file names
// no project, so it answers only for these. The oldest are forgotten first.
struct OpenedFile {
  std::string path;
  KitPlaces places;
};
constexpr std::size_t kOpenedLimit = 64;

struct OpenedFiles {
  std::mutex mutex;  // guards files; taken alone and only for a moment
  std::deque<OpenedFile> files;
};

OpenedFiles& opened_files() {
  static OpenedFiles o;
  return o;
}

void remember_opened(const std::string& path, KitPlaces places) {
  auto& o = opened_files();
  std::lock_guard lock(o.mutex);
  std::erase_if(o.files, [&](const OpenedFile& f) { return f.path == path; });
  o.files.push_back({path, std::move(places)});
  if (o.files.size() > kOpenedLimit) o.files.pop_front();
}

std::optional<KitPlaces> opened_places(const std::string& path) {
  auto& o = opened_files();
  std::lock_guard lock(o.mutex);
  for (const auto& f : o.files) {
    if (f.path == path) return f.places;
  }
  return std::nullopt;
}

}  // namespace

std::int64_t kit_file_stamp(const fs::path& path) {
  auto read = read_with_stat(path, kKitFileLimit);
  if (!read) return 0;
  return stamp_of(read->st, read->bytes);
}

std::expected<KitFile, std::string> load_kit_file(const fs::path& project, const fs::path& home,
                                                  const std::string& path) {
  auto scope = check_kit_path(project, home, path);
  if (!scope) return std::unexpected(scope.error());
  KitPlaces places = kit_places(project, home, *scope == "plugin");
  auto real = real_kit_file(path, places);
  if (!real) return std::unexpected(real.error());
  auto file = read_checked(path, *real, *scope);
  if (file) remember_opened(path, std::move(places));
  return file;
}

std::expected<KitFile, std::string> write_kit_file(const fs::path& project, const fs::path& home,
                                                   const std::string& path, const std::string& text,
                                                   std::int64_t modified) {
  auto scope = check_kit_path(project, home, path);
  if (!scope) return std::unexpected(scope.error());
  if (*scope == "plugin") return std::unexpected(std::string(kPluginReadOnly));
  // A text the editor could not open again is refused before anything is written.
  if (text.size() > kKitFileLimit) return std::unexpected(std::string(kTooBig));
  // Where the save lands: the file with every link on its way resolved (the file itself or a
  // linked skill folder), so a shared skill stays shared, and only inside the kit's folders.
  KitPlaces places = kit_places(project, home, false);
  auto target = real_kit_file(path, places);
  if (!target) return std::unexpected(target.error() == kOutsideKit ? std::string(kLinkOutside) : target.error());
  std::expected<KitFile, std::string> saved;
  {
    // The check and the write are one step for every caller of this file: the lock is keyed
    // by the real path (the same keyed lock the git commands take per repository), so a link
    // and its target share it, and it is held only for this file's small read and write.
    auto held = gitops::lock_repository(target->string());
    if (modified != kit_file_stamp(*target)) return std::unexpected(std::string(kChangedOnDisk));
    if (auto written = write_file_atomic(*target, text); !written) return std::unexpected(written.error());
    log_line("skills: saved " + log_value(path));
    saved = read_checked(path, *target, *scope);
  }
  if (saved) remember_opened(path, std::move(places));
  return saved;
}

std::expected<std::int64_t, std::string> stat_kit_file(const std::string& path) {
  if (!path.starts_with('/') || !is_kit_file_name(fs::path(path).filename().native())) {
    return std::unexpected(std::string(kNotKitPath));
  }
  auto places = opened_places(path);
  if (!places) return std::unexpected(std::string(kNotOpened));
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return 0;  // gone (or its link now leads nowhere): no stamp is known
  if (!places->holds_file(real)) return std::unexpected(std::string(kOutsideKit));
  return kit_file_stamp(real);
}

std::expected<fs::path, std::string> kit_file_to_reveal(const fs::path& project, const fs::path& home,
                                                       const std::string& path) {
  auto scope = check_kit_path(project, home, path);
  if (!scope) return std::unexpected(scope.error());
  return real_kit_file(path, kit_places(project, home, *scope == "plugin"));
}

}  // namespace hk::kit
