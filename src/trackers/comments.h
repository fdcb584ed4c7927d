// comments.h: posting a comment written in Markdown to a ticket.
//
// Comments are composed as short Markdown texts and read for their line structure only:
// headings, bullet and numbered lists, fenced code and paragraphs. Inline marks reach the
// tracker as written. Jira stores an Atlassian document posted to the comments;
// Azure DevOps an HTML fragment added to the work item's history through a JSON patch.
// The converters are pure and cannot fail; post_comment blocks on the network.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "trackers/tracker_requests.h"

namespace hk::trackers {

/// A list line's kind (true: numbered) and item text; bullet items lose leading task marks.
std::optional<std::pair<bool, std::string>> parse_list_item(std::string_view line);
/// The inline nodes of a text: a text node per non-empty line, hard breaks between lines.
Json adf_text_nodes(std::string_view text);
/// The Atlassian document (version 1) of a Markdown comment.
Json markdown_to_adf(std::string_view text);
/// The Azure DevOps HTML fragment of a Markdown comment.
std::string markdown_to_ado_html(std::string_view text);
/// Adds the comment to the ticket; the answer's content is not read.
[[nodiscard]] std::expected<void, TrackerError> post_comment(const TrackerClient& client, const std::string& key,
                                                             const std::string& text);

}  // namespace hk::trackers
