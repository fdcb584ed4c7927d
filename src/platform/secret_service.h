// secret_service.h: secrets kept in the desktop's keyring through the Secret Service.
//
// Both hosts keep secrets (the trackers' tokens) here, as items with two attributes, service
// and account, in the default collection over the session bus. Nothing is ever kept in a file
// of ours or only in memory: when no Secret Service answers on the session bus, every call
// fails with a sentence that says so and what to start. The calls block on the bus, so they
// run on the blocking pool, never on the main thread. No libsecret type appears here.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace hk {

/// Stores (or replaces) the secret of service + account; fails with the keyring's message.
[[nodiscard]] std::expected<void, std::string> keyring_store(const std::string& service, const std::string& account,
                                                             const std::string& secret);
/// The secret of service + account, none when there is no such item; fails with the keyring's
/// message.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> keyring_lookup(const std::string& service,
                                                                                    const std::string& account);
/// Removes the items of service + account; a missing item is not an error.
[[nodiscard]] std::expected<void, std::string> keyring_clear(const std::string& service, const std::string& account);

}  // namespace hk
