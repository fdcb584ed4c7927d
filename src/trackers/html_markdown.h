// html_markdown.h: Azure DevOps rich text (HTML) as Markdown.
//
// Descriptions, repro steps, acceptance criteria and comments come from Azure DevOps as HTML.
// html_to_markdown is a single-pass tag scanner, not an HTML parser: it knows a fixed set of
// tags, keeps the text of every other one, and never fails. No tree is built; the nesting it
// tracks (lists, links) lives in flat stacks; list indentation stops growing and links stop
// nesting after kMaxHtmlListIndent levels, so deeply nested or unclosed input stays linear.
#pragma once

#include <string>
#include <string_view>

namespace hk::trackers {

/// The deepest list level that still adds indentation, and the most links kept open at once
/// (a link opened inside that many is kept as plain text).
inline constexpr std::size_t kMaxHtmlListIndent = 100;

/// The Markdown of an HTML fragment.
std::string html_to_markdown(std::string_view html);
/// A heading's comparison key: '## **Acceptance_Criteria:**' gives "acceptance criteria".
std::string label_key(std::string_view text);

}  // namespace hk::trackers
