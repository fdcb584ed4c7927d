// usage_state.h: the Claude usage meter's state, its status and the answers it reads.
//
// UsageState is one process-wide record behind one mutex (claude_state): the status, the
// limits of the last good answer, the keys last logged and the signature of the menu last
// applied to the menu-bar item. The usage worker is its only writer of status, limits and
// keys; the menu-bar item and the usage commands read it on the main thread. Nobody holds
// it while waiting on the worker's channel or while holding the configuration's lock.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "core/locked.h"
#include "meters/usage_limits.h"

namespace hk::meters {

/// Where the meter stands; Failed carries the failure text.
struct UsageStatus {
  enum class Kind { Loading, SignedOut, Failed, Ready };
  Kind kind = Kind::Loading;
  std::string text;
  bool operator==(const UsageStatus&) const = default;
  static UsageStatus failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};

/// The status's name as it is written in texts: "Loading", "SignedOut", "Failed", "Ready".
std::string_view usage_status_name(const UsageStatus& status);

struct UsageState {
  UsageStatus status;
  std::vector<Limit> limits;  // sorted by limit order
  std::string keys;           // the usage object's keys last logged, joined with ", "
  std::optional<std::string> signature;
};

/// Exclusive access to the UsageState until it goes out of scope.
using UsageStateGuard = Guard<UsageState>;

/// Locks the process-wide usage state.
[[nodiscard]] UsageStateGuard claude_state();
/// Replaces the status and logs a change of kind (or a Failed with another text).
void set_usage_status(UsageStatus status);

/// The usage page's answer.
struct UsageReply {
  std::optional<std::string> org;
  bool signed_out = false;  // "signedOut"
  std::optional<std::string> error;
  bool offline = false;  // the site could not be reached: no name, no connection, no answer in time
  std::vector<Limit> limits;
  std::vector<std::string> keys;
};

constexpr auto json_record(std::type_identity<UsageReply>) {
  return record("Reply", field("org", &UsageReply::org), field("signedOut", &UsageReply::signed_out),
                field("error", &UsageReply::error), field("offline", &UsageReply::offline),
                field("limits", &UsageReply::limits),
                field("keys", &UsageReply::keys));
}

/// The sign-in window's report.
struct LoggedIn {
  std::string org;
};

constexpr auto json_record(std::type_identity<LoggedIn>) {
  return record("LoggedIn", field("org", &LoggedIn::org).required());
}

/// Reads a reply text strictly; fails with the JSON reader's message.
[[nodiscard]] std::expected<UsageReply, std::string> read_usage_reply(std::string_view text);
[[nodiscard]] std::expected<LoggedIn, std::string> read_logged_in(std::string_view text);

/// True for a text of the form 8-4-4-4-12 hexadecimal digits: the only organisation ids that
/// are stored or put into an address.
bool looks_like_uuid(std::string_view text);

}  // namespace hk::meters
