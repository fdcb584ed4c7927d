#include "meters/update_state.h"

#include "platform/host.h"

namespace hk::meters {

Json update_state_json(const UpdateState& state) { return write_record(state); }

UpdateStateGuard lock_update_state() {
  static Locked<LockedUpdateState> state;  // taken alone and only for a moment
  return state.lock();
}

bool update_required() { return lock_update_state()->required.has_value(); }

std::optional<std::string> updater_setup_note(std::string_view public_key, bool fake) {
  if (!public_key.empty() || fake) return std::nullopt;
  return std::string(kUpdatesNotSetUp);
}

void emit_update_state(const UpdateState& state) {
  // Without a host there is nobody to tell, so the call does nothing.
  if (has_host()) host().emit_to("main", "updates://changed", update_state_json(state));
}

}  // namespace hk::meters
