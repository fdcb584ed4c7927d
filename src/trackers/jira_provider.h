// jira_provider.h: Jira Cloud as a tracker provider (tracker_provider.h).
//
// A Jira site is "name.atlassian.net", reached over https with the account's email and API
// token; tickets are issues with keys like "ALP-7", read through REST API 3, with the site's
// sprint and acceptance-criteria fields found once per account. Statuses map to categories
// by their status-category key, then by name. The pure rules are declared here for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trackers/status_rules.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {

/// The Jira Cloud domain.
inline constexpr const char* kJiraCloudDomain = "atlassian.net";

/// The one Jira Cloud provider.
const TrackerProvider& jira_provider();
/// The category of a Jira status from its status-category key and name.
std::string jira_category(std::string_view key, std::string_view name);
/// A Jira key upper-cased ([A-Z][A-Z0-9_]*-[0-9]+ after trimming); none for anything else.
std::optional<std::string> jira_key(std::string_view text);
/// A transition element of a Jira answer, or none without "id" and "/to/name".
std::optional<Transition> read_transition(const Json& element);
/// The JQL filter and order of a folder's tickets.
std::string jira_list_query(const std::string& project, bool mine, bool sprint);
/// The same query narrowed to tickets with a pull request, the order kept.
std::string jira_pr_query(std::string_view jql);

}  // namespace hk::trackers
