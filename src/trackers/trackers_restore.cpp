#include "trackers/trackers_restore.h"

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/store_saves.h"
#include "core/text.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

// Reads one store file: none when it is absent or unusable (then logged and moved aside).
template <class T, class Parse>
T read_store_file(const std::filesystem::path& path, Parse parse) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return T{};
  std::string problem;
  auto text = read_file(path);
  if (!text) {
    problem = text.error();
  } else {
    // The parser also refuses text that is not UTF-8. It reads the text where it lies.
    auto parsed = parse(*text, text->capacity());
    if (parsed) return std::move(*parsed);
    problem = parsed.error();
  }
  log_line(fmt::format("trackers: could not read {}: {}", path.string(), problem));
  if (auto moved = set_aside_broken(path); moved) {
    log_line(fmt::format("trackers: kept the unreadable file as {}", moved->string()));
  } else {
    log_line(fmt::format("trackers: could not set {} aside: {}", path.string(), moved.error()));
  }
  return T{};
}

}  // namespace

void restore_trackers_store(const std::filesystem::path& state_dir) {
  enable_tracker_events();
  auto file = read_store_file<TrackersFile>(state_dir / "trackers.json", parse_trackers_file);
  auto links = read_store_file<Links>(state_dir / "links.json", parse_links_file);
  auto state = lock_trackers();
  state->dir = state_dir;
  // What the store last wrote, and any save that failed, was about the folder it held before:
  // the new folder's files are written whole with the next save.
  state->texts = StoreTextWriter{};
  save_worked(kTrackersStore);
  state->file = std::move(file);
  state->links = std::move(links);
  log_line(fmt::format("trackers: {} accounts, {} folders mapped, {} links", state->file.accounts.size(),
                       state->file.folders.size(), state->links.links.size()));
}

}  // namespace hk::trackers
