#include "trackers/trackers_store.h"

#include <atomic>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/store_saves.h"
#include "platform/host.h"
#include "platform/save_alert.h"

namespace hk::trackers {
namespace {

std::atomic<bool> g_events_enabled{false};
// Never destroyed: a job winding up while the application exits may still save.
SaveAlert& g_save_alert = *new SaveAlert(std::string(kTrackersStore), "Tracker settings not saved");

// Writes one file from its pieces; the reason in words (logged) when it could not be written.
std::optional<std::string> write_one(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  auto written = replace_file(path, pieces);
  if (written) return std::nullopt;
  log_line(fmt::format("trackers: could not save {}: {}", path.string(), written.error().text));
  return save_failure_reason(written.error());
}

void retry_trackers_save() {
  auto state = lock_trackers();
  state->texts.update(*state);
  write_changed_files(*state);
}

}  // namespace

void write_changed_files(TrackersState& state) {
  if (state.dir.empty()) return;
  // A file whose text is the one already written is left as it is.
  StoreTextWriter& texts = state.texts;
  std::optional<std::pair<std::filesystem::path, std::string>> failed;  // the first file that failed, and why
  if (texts.trackers_changed()) {
    std::string_view text = texts.trackers_text();
    auto path = state.dir / "trackers.json";
    if (auto reason = write_one(path, std::span<const std::string_view>(&text, 1))) {
      failed.emplace(path, *reason);
    } else {
      texts.trackers_written();
    }
  }
  if (texts.links_changed()) {
    auto path = state.dir / "links.json";
    if (auto reason = write_one(path, texts.links_pieces())) {
      if (!failed) failed.emplace(path, *reason);
    } else {
      texts.links_written();
    }
  }
  if (!failed) return g_save_alert.succeeded();
  const auto& [path, reason] = *failed;
  // The change stays in memory; the user hears of it once until a save works again.
  g_save_alert.failed(kept_in_app_only(path.filename().string(), reason),
                      fmt::format("Harborkit Voza could not write {} because {}. Your changes stay in the app only "
                                  "and are saved with the next change that can be written.",
                                  path.string(), reason),
                      retry_trackers_save);
}

TrackersGuard lock_trackers() {
  static Locked<TrackersState> state;  // taken alone
  return state.lock();
}

Json trackers_view(const TrackersState& state) {
  Json view = Json::object();
  view["version"] = state.version;
  // Both files' records side by side, each account with the error of its last check.
  view.update(trackers_file_json(state.file));
  view.update(links_file_json(state.links));
  for (Json& account : view["accounts"]) {
    auto err = state.account_errors.find(account["id"].get_ref<const std::string&>());
    account["error"] = err == state.account_errors.end() ? Json(nullptr) : Json(err->second);
  }
  return view;
}

Json TrackersView::json() const { return parse_json(*shared).value(); }

Json TrackersView::answer() const { return raw_json(std::vector<std::uint8_t>(shared->begin(), shared->end())); }

TrackersView current_view(TrackersState& state) {
  state.texts.update(state);
  return TrackersView{state.version, state.texts.shared_view()};
}

TrackersView save_trackers() {
  TrackersView view;
  {
    auto state = lock_trackers();
    state->version += 1;
    state->texts.update(*state);
    write_changed_files(*state);
    view = TrackersView{state->version, state->texts.shared_view()};
  }
  if (g_events_enabled.load() && has_host()) host().emit_json_to("main", "trackers://changed", *view.shared);
  return view;
}

void enable_tracker_events() { g_events_enabled.store(true); }

}  // namespace hk::trackers
