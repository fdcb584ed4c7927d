// settings_commands.h: the tracker settings and the link bookkeeping of the interface.
//
// Folder bindings, sync rules and name patterns (trackers.json), and removing a card's link or
// noting one of its ticket's comments (links.json). Each change is made under the store's
// lock, which is released before save_trackers writes both files; each answers the view the
// save returns. They run on the blocking pool, so writing a large links.json never holds up
// the windows.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "trackers/tracker_records.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

/// Owners remembered as unlinked by the user, oldest first.
inline constexpr std::size_t kMaxUnlinkedOwners = 500;
/// The longest name pattern kept, in characters.
inline constexpr std::size_t kMaxPatternChars = 160;

/// The view of the store, without saving.
TrackersView get_trackers();
/// Binds the folder to an account's project, or removes its binding; fails with "Pick a
/// folder first" or "This tracker is not connected".
[[nodiscard]] std::expected<TrackersView, std::string> tracker_set_folder(const std::string& folder,
                                                                  const std::optional<std::string>& account,
                                                                  const std::optional<std::string>& project);
TrackersView tracker_set_rules(const Rules& rules);
/// Empty (after trimming) or over-long patterns take their defaults.
TrackersView tracker_set_patterns(const Patterns& patterns);
/// Removes the owner's link (with a history line) and remembers the owner as unlinked.
TrackersView tracker_unlink(const std::string& owner);
/// Records that the comment was added to the owner's notes; the view unchanged without a link.
TrackersView tracker_noted(const std::string& owner, const std::string& comment, const std::string& who);

}  // namespace hk::trackers
