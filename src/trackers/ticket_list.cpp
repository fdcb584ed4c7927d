/*
 * Resolves a folder to its tracker binding, lists that project's tickets through the provider, and
 * lets the store learn from the result before the list is handed back.
 */
#include "trackers/ticket_list.h"

#include "trackers/store_changes.h"
#include "trackers/tracker_provider.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

// Trailing slashes are dropped to match the stored keys: "/work/app//" is looked up as
// "/work/app".
std::expected<TicketList, std::string> tracker_tickets(std::string folder, bool mine, bool sprint) {
  while (folder.ends_with('/')) folder.pop_back();
  Folder binding;
  {
    // The binding is copied out so that the lock ends with this block and isn't held during the
    // request.
    auto state = lock_trackers();
    auto it = state->file.folders.find(folder);
    if (it == state->file.folders.end()) {
      return std::unexpected("This folder has no tracker. Pick one in Settings \u203a Trackers");
    }
    binding = it->second;
  }
  auto client = tracker_client(binding.account);
  if (!client) return std::unexpected(client.error());
  const TrackerProvider& provider = provider_for(client->account.kind);
  auto list = provider.list(*client, binding.project, mine, sprint);
  if (!list) {
    mark_token_expired(client->account.id, list.error());
    return std::unexpected(http_error_text(list.error(), provider.display_name()));
  }
  list->project = binding.project;
  clear_account_error(client->account.id);
  refresh_links(list->tickets);
  return std::move(*list);
}

}  // namespace hk::trackers
