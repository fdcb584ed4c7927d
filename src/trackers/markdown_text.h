// markdown_text.h: outside text made safe to stand inside the Markdown the converters write.
//
// Ticket text turned into Markdown is shown as Markdown again, so a label or alt text that
// holds Markdown of its own ("x](https://elsewhere) [y") could close the link or picture it
// stands in and forge another. Such texts are written with every Markdown mark escaped by a
// backslash, and a link's address with the characters that would end it percent-encoded.
#pragma once

#include <string>
#include <string_view>

namespace hk::trackers {

/// The characters escape_markdown puts a backslash before.
inline constexpr std::string_view kMarkdownMarks = "\\`*_~[]()<>!|";

/// The text with a backslash before each of kMarkdownMarks, so it reads as itself.
std::string escape_markdown(std::string_view text);
/// Appends escape_markdown(text) to out.
void append_escaped_markdown(std::string_view text, std::string& out);
/// The address with white space, controls, brackets of every kind and backslashes
/// percent-encoded, so it cannot end the "(…)" it stands in nor open a link where it stands bare.
std::string markdown_link_target(std::string_view url);

}  // namespace hk::trackers
