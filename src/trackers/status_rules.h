// status_rules.h: the four status categories, ticket keys and address parts.
//
// Every tracker status maps to one of "open", "active", "review" and "done": Jira by its
// status-category key and name, Azure DevOps by its state category and name, and either by
// its name alone through three word lists. Ticket keys from outside are checked (and Jira
// keys upper-cased) before they reach an address, and every other path part is
// percent-encoded, so no text from a user or a tracker can change which resource a request
// names. All pure; no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hk {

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
/// The category of a Jira status from its status-category key and name.
std::string jira_category(std::string_view key, std::string_view name);
/// The category of an Azure DevOps state from its state category and name.
std::string ado_category(std::string_view state_category, std::string_view name);
/// The category of the named state among a type's states (by name alone when absent).
std::string ado_state_category(const std::vector<TypeState>& states, std::string_view name);

/// The normalized ticket key: for kind "ado" the work-item number (leading "AB#" and "#"
/// removed, 1 to 10 digits), for any other kind the Jira key upper-cased
/// ([A-Z][A-Z0-9_]*-[0-9]+); none when the text is not such a key.
std::optional<std::string> ado_mention(std::string_view kind, std::string_view text);
/// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as %XX (upper-case hex).
std::string encode_path_segment(std::string_view text);

/// A transition element of a Jira answer, or none without "id" and "/to/name".
std::optional<Transition> read_transition(const Json& element);
/// A state element of an Azure DevOps answer, or none without a "name".
std::optional<TypeState> read_state(const Json& element);
/// The string at "/fields/{field}" of a work item, or empty.
std::string ado_field_text(const Json& item, std::string_view field);
/// The string at a JSON pointer, or empty (also when the pointer does not parse).
std::string json_text_at(const Json& value, std::string_view pointer);

}  // namespace hk
