/*
 * Connects, tests, refreshes and disconnects issue tracker accounts, keeping the token in the
 * keyring in step with the shared state's token cache, error marks and account list. Calls to a
 * provider or the keyring are made before the state is locked here; the lock is then held only for
 * a short update and let go before save_trackers. Since the list can change in between, updates
 * find their account again by id.
 */
#include "trackers/accounts.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "trackers/store_changes.h"
#include "trackers/tracker_provider.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

// Replaces the account with the same id in place, or appends it; the token and the cleared
// error go in under the same hold.
void record_account(Account account, const std::string& token) {
  auto state = lock_trackers();
  state->token_cache[account.id] = token;
  state->account_errors.erase(account.id);
  auto& accounts = state->file.accounts;
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == account.id; });
  // Connecting an account again keeps its place in the list and adds no duplicate.
  if (it != accounts.end()) {
    *it = std::move(account);
  } else {
    accounts.push_back(std::move(account));
  }
}

}  // namespace

// The order matters: the provider answers first, since it supplies the id the token is stored
// under, and the token is stored before the account is recorded, so a keyring failure leaves no
// new account without a saved token.
std::expected<TrackersView, std::string> tracker_connect(const std::string& kind, const std::string& site,
                                                 const std::string& email, const std::string& typed_token) {
  std::string token(trim(typed_token));
  const TrackerProvider* provider = find_provider(kind);
  if (!provider) return std::unexpected(fmt::format("Unknown tracker {}", kind));
  auto account = provider->connect(site, email, token);
  if (!account) return std::unexpected(account.error());
  if (auto saved = tracker_connect_blocking(account->id, token); !saved) {
    return std::unexpected(fmt::format("Could not save the token in {}: {}", "the keyring", saved.error()));
  }
  // Copied now because the account is moved away before the log line needs them.
  std::string id = account->id;
  std::string name = account->name.empty() ? "?" : account->name;
  std::size_t count = account->projects.size();
  record_account(std::move(*account), token);
  log_line(fmt::format("trackers: connected {} as {}, {} projects", id, name, count));
  return save_trackers();
}

std::expected<std::string, std::string> tracker_test(const std::string& account_id) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  const TrackerProvider& provider = provider_for(client->account.kind);
  auto answer = provider.test(*client);
  if (!answer) {
    // The raw error goes in here, while the caller gets it as text with the provider's display
    // name.
    mark_token_expired(account_id, answer.error());
    return std::unexpected(http_error_text(answer.error(), provider.display_name()));
  }
  clear_account_error(account_id);
  return std::move(*answer);
}

std::expected<TrackersView, std::string> tracker_disconnect(const std::string& account_id) {
  // The keyring goes first: if it refuses, the account stays listed and disconnecting can be tried
  // again.
  if (auto removed = tracker_disconnect_blocking(account_id); !removed) {
    return std::unexpected(fmt::format("Could not remove the token from {}: {}", "the keyring", removed.error()));
  }
  {
    auto state = lock_trackers();
    state->token_cache.erase(account_id);
    state->account_errors.erase(account_id);
    std::erase_if(state->file.accounts, [&](const Account& a) { return a.id == account_id; });
    // Folders tied to this account go too, or they would point at an id that no longer exists.
    std::erase_if(state->file.folders, [&](const auto& entry) { return entry.second.account == account_id; });
  }
  log_line(fmt::format("trackers: disconnected {}", account_id));
  return save_trackers();
}

std::expected<TrackersView, std::string> tracker_projects(const std::string& account_id) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  const TrackerProvider& provider = provider_for(client->account.kind);
  auto projects = provider.projects(*client);
  if (!projects) {
    mark_token_expired(account_id, projects.error());
    return std::unexpected(http_error_text(projects.error(), provider.display_name()));
  }
  clear_account_error(account_id);
  {
    auto state = lock_trackers();
    // If the account was disconnected while the request ran, no id matches and the fetched
    // projects are dropped.
    for (Account& a : state->file.accounts) {
      if (a.id == account_id) {
        a.projects = std::move(*projects);
        break;
      }
    }
  }
  return save_trackers();
}

std::expected<Json, std::string> tracker_statuses(const std::string& account_id, const std::string& key) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  auto choices = provider_for(client->account.kind).statuses(*client, key);
  if (!choices) return std::unexpected(request_error_text(client->account, choices.error()));
  // Starting from an explicit array makes an empty answer "[]" and not null. One choice becomes an
  // object like {"name": "Done", "cat": ...}; nothing is stored.
  Json list = Json::array();
  for (const StatusChoice& c : *choices) list.push_back(Json{{"name", c.name}, {"cat", c.category}});
  return list;
}

}  // namespace hk::trackers
