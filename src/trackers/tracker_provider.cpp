/*
 * Looks up a tracker's provider by account kind in one small table; the name and key helpers go
 * through the same lookup.
 */
#include "trackers/tracker_provider.h"

#include <array>

#include "trackers/ado_provider.h"
#include "trackers/jira_provider.h"

namespace hk::trackers {
namespace {

// Every tracker the application speaks to; a new tracker is one more provider here.
std::array<const TrackerProvider*, 2> providers() { return {&jira_provider(), &ado_provider()}; }

}  // namespace

const TrackerProvider* find_provider(std::string_view kind) {
  for (const TrackerProvider* p : providers()) {
    // The match is exact, so "Jira" finds nothing where "jira" does.
    if (p->kind() == kind) return p;
  }
  return nullptr;
}

const TrackerProvider& provider_for(std::string_view kind) {
  const TrackerProvider* found = find_provider(kind);
  // An unknown kind gets Jira here, so code that must refuse one has to ask find_provider.
  return found ? *found : jira_provider();
}

std::string tracker_display_name(std::string_view kind) { return std::string(provider_for(kind).display_name()); }

std::optional<std::string> normalize_ticket_key(std::string_view kind, std::string_view text) {
  return provider_for(kind).ticket_key(text);
}

}  // namespace hk::trackers
