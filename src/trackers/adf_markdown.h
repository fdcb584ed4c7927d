// adf_markdown.h: Jira's rich text (Atlassian documents) as Markdown.
//
// Descriptions, comment bodies and rich custom fields come from Jira as a JSON tree of typed
// nodes. The renderer knows a fixed set of block and inline node types, renders unknown
// nodes by their content and drops what gives no text (media, empty paragraphs). It never
// fails. Nodes nested deeper than kMaxAdfDepth levels are left out, so no document can
// exhaust the stack or make the indentation of nested lists grow without bound.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hk::trackers {

/// The deepest node level rendered; deeper nodes give no text.
inline constexpr int kMaxAdfDepth = 100;

/// The Markdown of a rich-text field: null gives "", a string itself trimmed, any other value
/// is read as a document.
std::string adf_field_text(const Json& value);
/// The texts of the blocks of a node array (anything but an array gives none).
std::vector<std::string> adf_to_markdown(const Json* nodes);
/// Appends the inline Markdown of a node array (anything but an array appends nothing).
void adf_inline_to_markdown(const Json* nodes, std::string& out);
/// Trailing white space off every line, runs of empty lines made one, the whole trimmed.
std::string tidy_markdown(std::string_view text);

}  // namespace hk::trackers
