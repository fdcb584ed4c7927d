// tracker_keyring.h: the tracker tokens in the keyring (the Secret Service).
//
// Each account's token is kept under one service name with the account id as its attribute,
// never in trackers.json. Reads give none for a missing token (or one that is not UTF-8);
// failures are the keyring's own message. Every call blocks on the desktop's secret store and
// runs on the blocking pool, never under the trackers store's lock.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace hk::trackers {

/// The keyring service of every tracker token; the account attribute is the account id.
inline constexpr const char* kTrackerTokenService = "com.plumwick.qz.harborkit-zuzo.trackers";

/// The token kept in the keyring for the account; none when there is none (or it is not
/// UTF-8); fails with the keyring's message.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_tracker_token(const std::string& account_id);
/// Stores the token in the keyring under the account id, replacing an earlier one.
[[nodiscard]] std::expected<void, std::string> tracker_connect_blocking(const std::string& account_id,
                                                                        const std::string& token);
/// Removes the account's token from the keyring; a missing token is not an error.
[[nodiscard]] std::expected<void, std::string> tracker_disconnect_blocking(const std::string& account_id);
/// "No token in the keyring for {site}. Reconnect in Settings › Trackers".
std::string no_token_error(const std::string& account_id);

}  // namespace hk::trackers
