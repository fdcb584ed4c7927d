// ado_provider.h: Azure DevOps as a tracker provider (tracker_provider.h).
//
// An organization lives at "https://dev.azure.com/{name}" (or the older
// "https://{name}.visualstudio.com"), reached with a personal access token; tickets are work
// items numbered "#42" (also written "AB#42"), read through REST API 7.1, with the team's
// current iteration as the sprint. Statuses map to categories by the states of the item's
// type, cached in the store per account, project and type. The pure rules are declared here
// for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/status_rules.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {

/// The Azure DevOps service host and its older per-organization domain.
inline constexpr const char* kAdoServiceHost = "dev.azure.com";
inline constexpr const char* kAdoOlderDomain = "visualstudio.com";

/// The one Azure DevOps provider.
const TrackerProvider& ado_provider();
/// The category of an Azure DevOps state from its state category and name.
std::string ado_category(std::string_view state_category, std::string_view name);
/// The category of the named state among a type's states (by name alone when absent).
std::string ado_state_category(const std::vector<TypeState>& states, std::string_view name);
/// A work-item number: leading "AB#" and "#" removed, 1 to 10 digits; none for anything else.
std::optional<std::string> work_item_number(std::string_view text);
/// A state element of an Azure DevOps answer, or none without a "name".
std::optional<TypeState> read_state(const Json& element);
/// The WIQL query of a folder's work items; sprint_path narrows to the current iteration.
std::string ado_list_query(const std::string& project, bool mine, const std::optional<std::string>& sprint_path);
/// A WIQL string: single quotes doubled, the whole in single quotes.
std::string wiql_quote(std::string_view text);

}  // namespace hk::trackers
