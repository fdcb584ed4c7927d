/*
 * Reads and changes the tracker settings and the ticket links in the shared trackers state. A
 * change is made under the lock from lock_trackers, which is released before save_trackers runs
 * and supplies the view to return. Input that is refused, or an owner without a link to note on,
 * returns early and saves nothing.
 */
#include "trackers/settings_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/store_changes.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

TrackersView get_trackers() {
  auto state = lock_trackers();
  return current_view(*state);
}

std::expected<TrackersView, std::string> tracker_set_folder(const std::string& folder, const std::optional<std::string>& account,
                                                    const std::optional<std::string>& project) {
  // "/work/app/" and "/work/app" must give the same key, so the slashes at the end go. A lone "/"
  // becomes empty and is refused, as is a relative path.
  std::string_view key = trim(folder);
  while (key.ends_with('/')) key.remove_suffix(1);
  if (key.empty() || !key.starts_with('/')) return std::unexpected("Pick a folder first");
  {
    auto state = lock_trackers();
    std::string project_key = project ? std::string(trim(*project)) : std::string();
    // With no account, or a project that is blank after trimming, the call clears the folder's
    // entry instead; clearing a folder that has none is no error.
    if (account && !project_key.empty()) {
      const auto& accounts = state->file.accounts;
      bool connected = std::any_of(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == *account; });
      if (!connected) return std::unexpected("This tracker is not connected");
      state->file.folders[std::string(key)] = Folder{*account, project_key};
    } else {
      state->file.folders.erase(std::string(key));
    }
  }
  return save_trackers();
}

TrackersView tracker_set_rules(const Rules& rules) {
  // The temporary lock lasts until the end of this statement, so it is gone before the save.
  lock_trackers()->file.rules = rules;
  return save_trackers();
}

TrackersView tracker_set_patterns(const Patterns& patterns) {
  const Patterns defaults = default_patterns();
  auto pick = [](std::string_view given, const std::string& fallback) {
    std::string_view t = trim(given);
    // Each pattern falls back by itself: a blank commit pattern gets the default while a valid
    // branch pattern is kept.
    if (t.empty() || count_chars(t) > kMaxPatternChars) return fallback;
    return std::string(t);
  };
  Patterns kept{pick(patterns.branch, defaults.branch), pick(patterns.commit, defaults.commit)};
  lock_trackers()->file.patterns = std::move(kept);
  return save_trackers();
}

TrackersView tracker_unlink(const std::string& owner) {
  {
    auto state = lock_trackers();
    auto& links = state->links.links;
    if (auto it = links.find(owner); it != links.end()) {
      // Moved out before the erase, which destroys the map's entry, because the event still needs
      // the account and key.
      Link link = std::move(it->second);
      links.erase(it);
      push_link_event(*state, link.account, link.key, "info", "Unlinked from its card");
    }
    auto& unlinked = state->links.unlinked;
    // The owner is recorded even when it had no link, and only once.
    if (std::find(unlinked.begin(), unlinked.end(), owner) == unlinked.end()) unlinked.push_back(owner);
    if (unlinked.size() > kMaxUnlinkedOwners) {
      // New owners join at the back, so the surplus is cut from the front, oldest first.
      unlinked.erase(unlinked.begin(), unlinked.begin() + static_cast<std::ptrdiff_t>(unlinked.size() - kMaxUnlinkedOwners));
    }
  }
  return save_trackers();
}

TrackersView tracker_noted(const std::string& owner, const std::string& comment, const std::string& who) {
  {
    auto state = lock_trackers();
    auto it = state->links.links.find(owner);
    if (it == state->links.links.end()) return current_view(*state);
    Link& link = it->second;
    // A repeated comment is stored once, but the event is pushed each time.
    if (std::find(link.added.begin(), link.added.end(), comment) == link.added.end()) link.added.push_back(comment);
    push_link_event(*state, link.account, link.key, "info", fmt::format("Added {}'s comment as a ticked note", who));
  }
  return save_trackers();
}

}  // namespace hk::trackers
