#include "meters/update_state.h"

#include <cstdlib>

#include "platform/host.h"

namespace hk::meters {

Json update_state_json(const UpdateState& s) {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out = Json::object();
  out["current"] = s.current;
  if (s.available) {
    Json info = Json::object();
    info["version"] = s.available->version;
    info["notes"] = s.available->notes;
    info["date"] = opt(s.available->date);
    out["available"] = std::move(info);
  } else {
    out["available"] = nullptr;
  }
  out["checking"] = s.checking;
  out["checked"] = s.checked;
  if (s.progress) {
    Json progress = Json::object();
    progress["done"] = s.progress->done;
    progress["total"] = s.progress->total ? Json(*s.progress->total) : Json(nullptr);
    out["progress"] = std::move(progress);
  } else {
    out["progress"] = nullptr;
  }
  out["error"] = opt(s.error);
  out["note"] = opt(s.note);
  out["required"] = opt(s.required);
  out["fake"] = s.fake;
  return out;
}

UpdateStateGuard lock_update_state() {
  static std::mutex mutex;  // guards the state below; taken alone and only for a moment
  static UpdateState state;
  static std::optional<PendingUpdate> pending;
  return UpdateStateGuard(std::unique_lock(mutex), state, pending);
}

bool update_required() { return lock_update_state()->required.has_value(); }

std::optional<std::string> fake_update_mode() {
  const char* value = std::getenv("HARBORKIT_FAKE_UPDATE");
  if (!value) return std::nullopt;
  std::string mode = value;
  if (mode == "1" || mode == "broken" || mode == "mandatory") return mode;
  return std::nullopt;
}

std::optional<std::string> updater_setup_note(std::string_view public_key, bool fake) {
  if (!public_key.empty() || fake) return std::nullopt;
  return std::string(kUpdatesNotSetUp);
}

void emit_update_state(const UpdateState& state) {
  if (has_host()) host().emit_to("main", "updates://changed", update_state_json(state));
}

}  // namespace hk::meters
