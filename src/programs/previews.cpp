#include "programs/previews.h"

#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <set>

#include "core/log.h"
#include "core/runtime.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/runtime.h"
#include "core/text.h"
#include "platform/host.h"
#include "programs/git_runner.h"
#include "programs/known_folders.h"
#include "programs/siphash.h"
#include "programs/thumbnailers.h"

namespace hk {
namespace fs = std::filesystem;
using SystemClock = std::chrono::system_clock;

namespace {

// When this process started: work folders modified before it belong to earlier runs.
const SystemClock::time_point g_process_start = SystemClock::now();

constexpr std::chrono::seconds kPreviewMaxAge{604800};

// The modification time is hashed as a 128-bit count of nanoseconds.
__extension__ typedef unsigned __int128 Uint128;

// PreviewSlots: the count of thumbnailer runs in progress (at most kPreviewSlots) and the
// requests waiting for one. Held only around the count.
struct PreviewSlots {
  std::mutex mutex;
  std::condition_variable freed;
  unsigned count = 0;
};

PreviewSlots& preview_slots() {
  static PreviewSlots slots;
  return slots;
}

// FailedPreviews: cache names whose rendering failed; only added to. Held for one look-up
// or one insertion.
struct NameSet {
  std::mutex mutex;
  std::set<std::string> names;
};

NameSet& failed_previews() {
  static NameSet set;
  return set;
}

// AllowedPreviews: thumbnails already allowed in the pages' asset scheme.
NameSet& allowed_previews() {
  static NameSet set;
  return set;
}

std::atomic<std::uint64_t> g_run_counter{0};

void wait_preview_slot() {
  auto& slots = preview_slots();
  std::unique_lock lock(slots.mutex);
  slots.freed.wait(lock, [&] { return slots.count < kPreviewSlots; });
  ++slots.count;
}

void release_preview_slot() {
  auto& slots = preview_slots();
  {
    std::lock_guard lock(slots.mutex);
    --slots.count;
  }
  slots.freed.notify_one();
}

// Gives the slot back on every path once it was taken.
struct SlotHold {
  SlotHold() { wait_preview_slot(); }
  ~SlotHold() { release_preview_slot(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
};

bool is_failed(const std::string& name) {
  auto& set = failed_previews();
  std::lock_guard lock(set.mutex);
  return set.names.contains(name);
}

void mark_failed(const std::string& name) {
  auto& set = failed_previews();
  std::lock_guard lock(set.mutex);
  set.names.insert(name);
}

std::string allow_preview(const fs::path& thumbnail) {
  std::string text = thumbnail.string();
  auto& set = allowed_previews();
  std::lock_guard lock(set.mutex);
  if (set.names.insert(text).second && has_host()) host().allow_asset(thumbnail);
  return text;
}

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Renders one file version into the cache path; false for every kind of failure.
bool render_preview(const fs::path& dir, const fs::path& file, const fs::path& cache_path,
                    std::chrono::milliseconds limit) {
  fs::path work = dir / ("tmp-" + std::to_string(g_run_counter.fetch_add(1)));
  struct RemoveWork {
    fs::path path;
    ~RemoveWork() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove_work{work};
  std::error_code ec;
  if (!ensure_private_dir(work) || !file.has_filename()) return false;
  fs::path picture = work / (utf8_lossy(file.filename().string()) + ".png");
  auto command = thumbnailer_command(file, picture, kPreviewSize);
  if (!command) return false;
  ProcessOptions options;
  options.argv = std::move(*command);
  options.limit = limit;
  options.grace = std::chrono::milliseconds(0);  // straight on to SIGKILL, as a stuck renderer gets no grace
  log_process(options, "preview");
  auto result = run_process(options);
  if (!result) return false;
  if (result->timed_out) {
    log_line("previews: the thumbnailer took too long on " + file.string() + ", skipped");
    return false;
  }
  // The exit status is not looked at: a renderer that complains but wrote the picture worked.
  if (!is_regular(picture)) return false;
  // The renderer wrote the picture with its own mode; a thumbnail of a private file is private.
  if (::chmod(picture.c_str(), 0600) != 0) return false;
  fs::rename(picture, cache_path, ec);
  return !ec;
}

}  // namespace

std::string preview_cache_name(std::string_view path, std::uint64_t size, std::uint64_t mtime_seconds,
                               std::uint32_t mtime_nanos) {
  SipHasher13 hasher;
  std::uint64_t counter = 0;
  bool after_separator = false;
  bool first = true;
  for (auto component : split(path, '/')) {
    if (!first) after_separator = true;
    first = false;
    if (component.empty()) continue;
    if (component == "." && after_separator) continue;
    hasher.write(component);
    counter = std::rotr(counter + component.size(), 2);
  }
  hasher.write_u64(counter);
  hasher.write_u64(size);
  Uint128 nanos = static_cast<Uint128>(mtime_seconds) * 1000000000u + mtime_nanos;
  hasher.write_u64(static_cast<std::uint64_t>(nanos));
  hasher.write_u64(static_cast<std::uint64_t>(nanos >> 64));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hasher.finish()));
  return std::string(hex) + ".png";
}

bool skip_preview(std::string_view file_name) {
  std::string name = ascii_lower(file_name);
  if (name == ".env" || name.starts_with(".env.")) return true;
  for (std::string_view prefix : {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"}) {
    if (name.starts_with(prefix)) return true;
  }
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  for (std::string_view skipped : {"pem", "key", "p12", "pfx", "keystore", "jks", "ppk", "zip", "gz", "tgz",
                                   "tar", "dmg", "pkg", "apk", "aab", "ipa", "app", "jar", "exe", "bin", "wasm",
                                   "so", "dylib"}) {
    if (ext == skipped) return true;
  }
  return false;
}

std::expected<fs::path, std::string> resolve_task_file(const std::string& cwd, const std::string& path) {
  if (!is_known_folder(cwd)) return std::unexpected(std::string("This folder does not belong to a task"));
  auto file = split_line_suffix(cwd, path);
  if (!file) return std::unexpected(path + " was not found");
  return *file;
}

std::expected<fs::path, std::string> previews_dir() {
  auto cache = cache_dir();
  if (!cache) return std::unexpected(std::string("The cache folder could not be found (HOME is not set)."));
  return *cache / "previews";
}

std::expected<void, std::string> reveal_file_blocking(const std::string& cwd, const std::string& path) {
  auto file = resolve_task_file(cwd, path);
  if (!file) return std::unexpected(file.error());
  return host().reveal_path(*file);
}

std::expected<std::optional<std::string>, std::string> file_preview_blocking(const std::string& cwd,
                                                                             const std::string& path,
                                                                             const PreviewOptions& options) {
  using Answer = std::optional<std::string>;
  auto file = resolve_task_file(cwd, path);
  if (!file) return std::unexpected(file.error());
  fs::path dir;
  if (options.dir) {
    dir = *options.dir;
  } else {
    auto found = previews_dir();
    if (!found) return std::unexpected(found.error());
    dir = *found;
  }
  // Thumbnails show what private files hold: the cache folder and the previews folder in it
  // are the user's alone, whatever an earlier run left.
  auto made = options.dir ? std::expected<void, std::string>() : ensure_private_dir(dir.parent_path());
  if (made) made = ensure_private_dir(dir);
  if (!made) return std::unexpected("The previews folder " + dir.string() + " could not be made: " + made.error() + ".");

  struct stat st {};
  if (::stat(file->c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return Answer();
  std::string name = preview_cache_name(file->string(), static_cast<std::uint64_t>(st.st_size),
                                        static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                        static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
  fs::path cache_path = dir / name;
  if (is_regular(cache_path)) return Answer(allow_preview(cache_path));
  if (skip_preview(file->filename().string())) return Answer();
  if (is_failed(name)) return Answer();

  bool rendered = false;
  {
    SlotHold slot;
    // Another request may have rendered this version while this one waited for a slot.
    if (is_regular(cache_path)) return Answer(allow_preview(cache_path));
    rendered = render_preview(dir, *file, cache_path, options.limit);
  }
  if (!rendered) {
    mark_failed(name);
    return Answer();
  }
  return Answer(allow_preview(cache_path));
}

void clean_previews(const fs::path& dir, SystemClock::time_point now, SystemClock::time_point process_start) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::uint64_t removed = 0;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    auto when = SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    std::error_code entry_ec;
    if (utf8_lossy(entry.filename().string()).starts_with("tmp-")) {
      // A work folder of this process may still be in use; only earlier runs' are left over.
      if (when < process_start) fs::remove_all(entry, entry_ec);
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    if (when < now && now - when > kPreviewMaxAge) {
      if (fs::remove(entry, entry_ec)) ++removed;
    }
  }
  if (removed > 0) log_line("previews: removed " + std::to_string(removed) + " previews older than 7 days");
}

void clean_previews(const fs::path& dir) { clean_previews(dir, SystemClock::now(), g_process_start); }

void start_previews_clean_up() {
  auto dir = previews_dir();
  if (!dir) return;
  spawn_blocking([dir = *dir] { clean_previews(dir); });
}

}  // namespace hk
