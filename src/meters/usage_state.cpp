/*
 * Keeps the one shared usage record and reads the JSON texts that feed it. A new status goes
 * through set_usage_status, which compares it with the old one under the lock to decide whether a
 * log line is due. Both text readers share one template that parses first and maps the fields
 * second, so a failure of either step comes back as the error.
 */
#include "meters/usage_state.h"

#include "core/json.h"
#include "core/log.h"

namespace hk::meters {

std::string_view usage_status_name(const UsageStatus& status) {
  switch (status.kind) {
    case UsageStatus::Kind::Loading: return "Loading";
    case UsageStatus::Kind::SignedOut: return "SignedOut";
    case UsageStatus::Kind::Failed: return "Failed";
    case UsageStatus::Kind::Ready: return "Ready";
  }
  return "Loading";
}

UsageStateGuard claude_state() {
  static Locked<UsageState> state;  // taken alone and briefly, never across a wait
  return state.lock();
}

void set_usage_status(UsageStatus status) {
  // Filled under the lock but logged after its release, so logging never holds up readers of the
  // state.
  std::string line;
  {
    auto state = claude_state();
    // Has to be worked out before the move below, which empties the old status of its meaning.
    bool changed = state->status.kind != status.kind ||
                   (status.kind == UsageStatus::Kind::Failed && state->status.text != status.text);
    if (changed) {
      switch (status.kind) {
        case UsageStatus::Kind::Failed: line = "claude usage: " + status.text; break;
        case UsageStatus::Kind::Ready: line = "claude usage: updated"; break;
        case UsageStatus::Kind::SignedOut: line = "claude usage: not signed in"; break;
        case UsageStatus::Kind::Loading: break;
      }
    }
    state->status = std::move(status);
  }
  if (!line.empty()) log_line(std::move(line));
}

namespace {

template <class R>
std::expected<R, std::string> read_text(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return std::unexpected(json.error());
  return read_record<R>(*json);
}

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::expected<UsageReply, std::string> read_usage_reply(std::string_view text) { return read_text<UsageReply>(text); }

std::expected<LoggedIn, std::string> read_logged_in(std::string_view text) { return read_text<LoggedIn>(text); }

// The length test comes first, so every index is valid; then four fixed places must hold dashes
// and the other 32 hexadecimal digits of either case.
bool looks_like_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !hex(text[i])) return false;
  }
  return true;
}

}  // namespace hk::meters
