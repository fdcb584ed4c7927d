/*
 * Turns session states into the JSON sent to the interface, using the record declarations in the
 * header, and maps numbers that are not finite to null and back.
 */
#include "sessions/session_json.h"

#include <cmath>
#include <limits>

#include "core/json_record_text.h"

namespace hk::sessions {

Json FiniteOrNull::write(const double& value) const { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// An empty optional and a present NaN both come out as null; dereferencing selects the overload
// for double.
Json FiniteOrNull::write(const std::optional<double>& value) const {
  return value ? write(*value) : Json(nullptr);
}

// The returned optional carries an error text, so nullopt means success. An infinity written as
// null comes back as NaN.
std::optional<std::string> FiniteOrNull::read(const Json& v, double& out) const {
  if (!v.is_null()) return read_json(v, out);
  out = std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

std::optional<std::string> FiniteOrNull::read(const Json& v, std::optional<double>& out) const {
  return read_json(v, out);
}

Json session_json(const SessionState& state) { return write_record(state); }

std::shared_ptr<const std::string> session_text(const SessionState& state) {
  // Written straight from the state: a tree per session would be built only to be dumped.
  return std::make_shared<const std::string>(write_record_text(state));
}

Json chat_item_json(const ChatItem& item) { return write_record(item); }

Json codex_limits_json(const std::optional<CodexLimits>& limits) { return write_record(limits); }

}  // namespace hk::sessions
