#include "trackers/trackers_store.h"

#include <atomic>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "platform/host.h"
#include "platform/save_alert.h"

namespace hk {
namespace {

std::atomic<bool> g_events_enabled{false};
SaveAlert g_save_alert("Tracker settings not saved");

// Writes one file from its pieces; false (logged) when it could not be written.
bool write_one(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  auto written = write_file_atomic(path, pieces);
  if (written) return true;
  log_line(fmt::format("trackers: could not save {}: {}", path.string(), written.error()));
  // The change stays in memory; the user hears of it once until a save works again.
  g_save_alert.failed(fmt::format("Harborkit Voza could not write {}: {}. Your changes stay in the app and are "
                                  "saved with the next change that can be written.",
                                  path.string(), written.error()));
  return false;
}

}  // namespace

TrackersGuard lock_trackers() {
  static std::mutex mutex;  // guards the state below; taken alone
  static TrackersState state;
  return TrackersGuard(std::unique_lock(mutex), state);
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
    if (!state->dir.empty()) {
      // A file whose text is the one already written is left as it is.
      StoreTextWriter& texts = state->texts;
      bool saved = true;
      if (texts.trackers_changed()) {
        std::string_view text = texts.trackers_text();
        if (write_one(state->dir / "trackers.json", std::span<const std::string_view>(&text, 1))) {
          texts.trackers_written();
        } else {
          saved = false;
        }
      }
      if (texts.links_changed()) {
        if (write_one(state->dir / "links.json", texts.links_pieces())) {
          texts.links_written();
        } else {
          saved = false;
        }
      }
      if (saved) g_save_alert.succeeded();
    }
    view = TrackersView{state->version, state->texts.shared_view()};
  }
  if (g_events_enabled.load() && has_host()) host().emit_json_to("main", "trackers://changed", *view.shared);
  return view;
}

void enable_tracker_events() { g_events_enabled.store(true); }

}  // namespace hk
