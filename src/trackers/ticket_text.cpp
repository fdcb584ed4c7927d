/*
 * Pure text and ordering helpers that touch neither store nor network. split_criteria cuts the
 * acceptance criteria out of a description and passes that section to parse_criteria_lines, which
 * turns it into a bounded list.
 */
#include "trackers/ticket_text.h"

#include <algorithm>

#include "core/text.h"
#include "trackers/adf_markdown.h"
#include "trackers/html_markdown.h"

namespace hk::trackers {

std::string type_class(std::string_view type_name) {
  std::string lower = to_lower(type_name);
  auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
  // Words match anywhere in the name and the bug words win, so "Feature defect" is a "bug"; a name
  // with none of the words is a "task".
  if (has("bug") || has("defect") || has("incident")) return "bug";
  if (has("story") || has("requirement") || has("feature") || has("product backlog") || has("epic")) return "story";
  return "task";
}

std::vector<std::string> parse_criteria_lines(std::string_view text) {
  // Checkbox forms must precede the bare bullets, because only the first match is removed: with "-
  // " first, "- [ ] Saves" would keep its "[ ]".
  static constexpr std::string_view kPrefixes[] = {"- [ ] ", "- [x] ", "- [X] ", "* [ ] ", "* [x] ",
                                                   "- ",     "* ",     "\u2022 ", "+ "};
  std::vector<std::string> out;
  for (std::string_view line : text_lines(text)) {
    std::string_view t = trim(line);
    for (std::string_view p : kPrefixes) {
      if (t.starts_with(p)) {
        t.remove_prefix(p.size());
        break;
      }
    }
    std::string_view digits = take_digits(t);
    // The space is required, so "2) Loads" becomes "Loads" while "3.5 seconds" keeps its number.
    if (!digits.empty() && (t.substr(digits.size(), 2) == ". " || t.substr(digits.size(), 2) == ") ")) {
      t.remove_prefix(digits.size() + 2);
    }
    t = trim(t);
    if (t.empty() || t.starts_with('#') || t.starts_with("```") || label_key(t) == "acceptance criteria") continue;
    out.push_back(truncate_chars(t, 300));
    // Counts kept lines, so blank lines and headings don't use up the limit.
    if (out.size() == 30) break;
  }
  return out;
}

std::pair<std::string, std::vector<std::string>> split_criteria(std::string_view markdown) {
  auto lines = text_lines(markdown);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string key = label_key(lines[i]);
    if (key != "acceptance criteria" && key != "acceptance criterias" && key != "ac") continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !trim(lines[end]).starts_with('#')) ++end;
    std::string section, rest;
    for (std::size_t j = i + 1; j < end; ++j) {
      if (j > i + 1) section += '\n';
      section += lines[j];
    }
    bool first = true;
    auto add = [&](std::string_view line) {
      if (!first) rest += '\n';
      first = false;
      rest += line;
    };
    for (std::size_t j = 0; j < i; ++j) add(lines[j]);
    for (std::size_t j = end; j < lines.size(); ++j) add(lines[j]);
    return {tidy_markdown(rest), parse_criteria_lines(section)};
  }
  // Without a label the text goes back as it came, not tidied.
  return {std::string(markdown), {}};
}
std::vector<TicketComment> oldest_first(std::vector<TicketComment> comments) {
  // A stable sort keeps comments with equal times in the order received.
  std::stable_sort(comments.begin(), comments.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return comments;
}

}  // namespace hk::trackers
