// front_matter.h: the small header block of skill and command files.
//
// A skill's SKILL.md or a command's Markdown file may open with lines "key: value" between
// two lines of "---". This is a forgiving reader of that block, not a YAML parser: flat
// keys, quoted values, block markers (">", "|" and their variants) and indented
// continuation lines. It never fails; an absent or unrecognised block is an empty map.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hk::kit {

/// Key to value; a key written twice keeps its last value.
using FrontMatter = std::map<std::string, std::string, std::less<>>;

/// The lines of a text split at "\n", a "\r" before the "\n" removed with it; a last line
/// without "\n" keeps what it has (so a text ending in "\n" has an empty last line).
std::vector<std::string_view> text_lines(std::string_view text);
/// The front matter block at the very start of the text.
FrontMatter read_front_matter(std::string_view text);
/// The one-line description shown for a skill or command: the "description" key, else the
/// first non-empty body line without its leading "#"; at most 200 characters, may be empty.
std::string kit_description(const FrontMatter& front, std::string_view text);
/// The value of a key, or the empty text.
std::string front_value(const FrontMatter& front, std::string_view key);

}  // namespace hk::kit
