// status_rules.h: the four status categories by name, and address parts.
//
// Every tracker status maps to one of "open", "active", "review" and "done": each provider
// first by what its tracker says of the status (jira_provider.h, ado_provider.h), and either
// by its name alone through the three word lists here. Ticket keys from outside are checked by
// their provider before they reach an address, and every other path part is percent-encoded
// here, so no text from a user or a tracker can change which resource a request names. All
// pure; no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hk::trackers {

/// A Jira transition: its id and the status it leads to with that status's category.
struct Transition {
  std::string id, name, category;
  bool operator==(const Transition&) const = default;
};

/// One state of an Azure DevOps work-item type and the tracker's own state category.
struct TypeState {
  std::string name, category;
  bool operator==(const TypeState&) const = default;
};

/// The category of a status from its name alone.
std::string category_by_name(std::string_view name);
/// True when the lower-cased name holds a review word ("review", "testing", "qa", …).
bool is_review_name(std::string_view name);

/// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as %XX (upper-case hex).
std::string encode_path_segment(std::string_view text);

}  // namespace hk::trackers
