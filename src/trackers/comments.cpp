/*
 * Converts Markdown comments line by line into a Jira document or an Azure DevOps HTML fragment,
 * and passes posting on to the provider for the account's kind. The Jira converter collects whole
 * blocks, looking ahead for where each one ends. The HTML converter makes a single pass and
 * carries two things between lines: which list is open and whether it is inside a fence. Both test
 * for a fence before headings and lists.
 */
#include "trackers/comments.h"

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {
namespace {

// The line without its leading Unicode white space.
std::string_view trim_start(std::string_view line) {
  // The trimmed view points into the line, so the distance between the two starts is the number of
  // leading bytes to drop. An empty result returns first and needs no such distance.
  std::string_view trimmed = trim(line);
  if (trimmed.empty()) return trimmed;
  return line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
}

bool is_fence(std::string_view line) { return trim_start(line).starts_with("```"); }

bool is_bullet(std::string_view t) { return t.size() >= 2 && (t.starts_with("- ") || t.starts_with("* ")); }

// The text after the digits and ". " of a numbered line.
std::optional<std::string_view> numbered_text(std::string_view t) {
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  // "12. Buy" gives "Buy"; "1.5" and "1) Buy" give none, because a dot and a space must follow the
  // digits.
  if (digits == 0 || t.substr(digits, 2) != ". ") return std::nullopt;
  return t.substr(digits + 2);
}

// The heading's level and text when the line starts with 1 to 6 '#' and a space.
std::optional<std::pair<int, std::string_view>> heading(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // "#42" and a run of seven '#' are not headings.
  if (n < 1 || n > 6 || n >= line.size() || line[n] != ' ') return std::nullopt;
  return std::pair{static_cast<int>(n), trim(line.substr(n))};
}

}  // namespace


std::optional<std::pair<bool, std::string>> parse_list_item(std::string_view line) {
  std::string_view t = trim_start(line);
  if (is_bullet(t)) {
    std::string_view item = t.substr(2);
    while (item.starts_with("[ ] ")) item.remove_prefix(4);
    while (item.starts_with("[x] ")) item.remove_prefix(4);
    return std::pair{false, std::string(item)};
  }
  if (auto item = numbered_text(t)) return std::pair{true, std::string(*item)};
  return std::nullopt;
}

Json adf_text_nodes(std::string_view text) {
  Json nodes = Json::array();
  if (text.empty()) return nodes;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The break goes before every piece but the first, and empty pieces add no text node: "a\n\nb"
    // becomes text, break, break, text.
    if (!first) nodes.push_back({{"type", "hardBreak"}});
    if (!piece.empty()) nodes.push_back({{"type", "text"}, {"text", std::string(piece)}});
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return nodes;
}

Json markdown_to_adf(std::string_view text) {
  auto lines = text_lines(text);
  Json blocks = Json::array();
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string_view line = lines[i];
    if (trim(line).empty()) {
      ++i;
      continue;
    }
    if (is_fence(line)) {
      std::string lang(trim(trim_start(line).substr(3)));
      std::string code;
      bool any = false;
      std::size_t j = i + 1;
      for (; j < lines.size() && !is_fence(lines[j]); ++j) {
        if (j > i + 1) code += '\n';
        code += lines[j];
        // Tracks whether a line has content: a fence around two blank lines gives code "\n", yet
        // its block stays without a text node.
        any = any || !lines[j].empty();
      }
      // Steps past the closing fence; without one, the rest of the text has been taken as code.
      i = j < lines.size() ? j + 1 : j;
      Json block = {{"type", "codeBlock"}, {"content", Json::array()}};
      if (any) block["content"].push_back({{"type", "text"}, {"text", code}});
      if (!lang.empty()) block["attrs"] = {{"language", lang}};
      blocks.push_back(std::move(block));
      continue;
    }
    if (auto h = heading(line)) {
      blocks.push_back({{"type", "heading"}, {"attrs", {{"level", h->first}}}, {"content", adf_text_nodes(h->second)}});
      ++i;
      continue;
    }
    if (auto first = parse_list_item(line)) {
      Json items = Json::array();
      while (i < lines.size() && !trim(lines[i]).empty()) {
        auto item = parse_list_item(lines[i]);
        // An item of the other kind ends this list and the outer loop starts a new one with it.
        // The first line passes this test, so i moves on at least once. Indentation is not looked
        // at, so nested items land in one flat list.
        if (!item || item->first != first->first) break;
        Json paragraph = {{"type", "paragraph"}, {"content", adf_text_nodes(item->second)}};
        items.push_back({{"type", "listItem"}, {"content", Json::array({std::move(paragraph)})}});
        ++i;
      }
      blocks.push_back({{"type", first->first ? "orderedList" : "bulletList"}, {"content", std::move(items)}});
      continue;
    }
    std::string joined(line);
    // The first line is taken without the tests below, so the outer loop moves on even for a line
    // they would stop at, such as "#42 is done".
    ++i;
    while (i < lines.size()) {
      std::string_view next = lines[i];
      // Wider than heading(): a following line "#42 is done" ends this paragraph and opens one of
      // its own.
      if (trim(next).empty() || parse_list_item(next) || is_fence(next) || next.starts_with('#')) break;
      joined += '\n';
      joined += next;
      ++i;
    }
    blocks.push_back({{"type", "paragraph"}, {"content", adf_text_nodes(joined)}});
  }
  return Json{{"type", "doc"}, {"version", 1}, {"content", std::move(blocks)}};
}

std::string markdown_to_ado_html(std::string_view text) {
  std::string out;
  std::string open;  // "", "ul" or "ol"
  bool code = false;
  auto close_list = [&] {
    if (!open.empty()) out += fmt::format("</{}>", open);
    open.clear();
  };
  for (std::string_view line : text_lines(text)) {
    std::string_view t = trim_start(line);
    if (t.starts_with("```")) {
      // An open list is closed first so that <pre> never lands inside it. Text after the
      // backticks, such as a language, is not written.
      close_list();
      out += code ? "</pre>" : "<pre>";
      code = !code;
      continue;
    }
    if (code) {
      // Takes the whole line, not t, to keep the code's indentation.
      out += escape_html(line);
      out += '\n';
      continue;
    }
    std::optional<std::pair<std::string_view, std::string_view>> item;
    if (is_bullet(t)) {
      item = std::pair{std::string_view("ul"), t.substr(2)};
    } else if (auto n = numbered_text(t)) {
      item = std::pair{std::string_view("ol"), *n};
    }
    if (item) {
      // Neighbouring items of one kind share a list; "- a" then "1. b" gives
      // "<ul><li>a</li></ul><ol><li>b</li></ol>".
      if (open != item->first) {
        close_list();
        open = item->first;
        out += fmt::format("<{}>", open);
      }
      out += "<li>" + escape_html(item->second) + "</li>";
      continue;
    }
    close_list();
    // A blank line writes nothing itself, but it has already ended the list above.
    if (t.empty()) continue;
    // Reads t, so an indented heading counts too; all levels come out as the same bold line.
    if (auto h = heading(t)) {
      out += "<div><b>" + escape_html(h->second) + "</b></div>";
    } else {
      out += "<div>" + escape_html(line) + "</div>";
    }
  }
  close_list();
  // Closes a fence the text left open, so the fragment's tags stay balanced.
  if (code) out += "</pre>";
  return out;
}

std::expected<void, TrackerError> post_comment(const TrackerClient& client, const std::string& key,
                                               const std::string& text) {
  return provider_for(client.account.kind).post_comment(client, key, text);
}

}  // namespace hk::trackers
