/*
 * Keeps tracker tokens through the host's secret store, one entry per account id, and words the
 * message for an account without one.
 */
#include "trackers/tracker_keyring.h"

#include <fmt/format.h>

#include "core/text.h"
#include "platform/host.h"

namespace hk::trackers {

std::string no_token_error(const std::string& account_id) {
  // Only the first colon splits, so "a:b:c" gives "b:c"; an id without a colon is shown whole.
  auto colon = account_id.find(':');
  std::string name = colon == std::string::npos ? account_id : account_id.substr(colon + 1);
  return fmt::format("No token in {} for {}. Reconnect in Settings \u203a Trackers", "the keyring", name);
}

std::expected<std::optional<std::string>, std::string> read_tracker_token(const std::string& account_id) {
  auto found = host().secret_get(kTrackerTokenService, account_id);
  if (!found) return std::unexpected(found.error());
  // Bytes that are not UTF-8 count as no token, so tracker_client answers with no_token_error
  // rather than a read failure.
  if (*found && !is_valid_utf8(**found)) return std::optional<std::string>();
  return *found;
}

std::expected<void, std::string> tracker_connect_blocking(const std::string& account_id, const std::string& token) {
  return host().secret_set(kTrackerTokenService, account_id, token);
}

std::expected<void, std::string> tracker_disconnect_blocking(const std::string& account_id) {
  return host().secret_delete(kTrackerTokenService, account_id);
}

}  // namespace hk::trackers
