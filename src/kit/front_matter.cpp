/*
 * Reads the keyed block between --- lines at the top of a text and picks a short description.
 * Unindented lines with a colon start an entry, and indented lines extend the latest one. Without
 * a usable description in the block, the first body line that has more than # marks and blanks
 * serves.
 */
#include "kit/front_matter.h"

#include "core/text.h"

namespace hk::kit {

// The views point into text, which must outlive them. Empty text gives one empty line, so the
// result is never empty.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

namespace {

// An empty value counts too: either way the indented lines below supply the value.
bool is_block_marker(std::string_view v) {
  return v.empty() || v == ">" || v == "|" || v == ">-" || v == "|-" || v == ">+" || v == "|+";
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string stored_value(std::string_view raw) {
  if (is_block_marker(raw)) return "";
  // The size check keeps a lone quote mark from counting as both ends; 'it''s' becomes it's.
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
    return replace_all(raw.substr(1, raw.size() - 2), "''", "'");
  }
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    return replace_all(raw.substr(1, raw.size() - 2), "\\\"", "\"");
  }
  return std::string(raw);
}

}  // namespace

FrontMatter read_front_matter(std::string_view text) {
  FrontMatter out;
  auto lines = text_lines(text);
  if (lines.empty() || lines[0] != "---") return out;
  std::string current;
  bool has_current = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line == "---") break;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      auto piece = trim(line);
      if (has_current && !piece.empty()) {
        auto& value = out[current];
        if (!value.empty()) value += ' ';
        value.append(piece);
      }
      continue;
    }
    // Cleared before the colon check, so indented lines under a line without a colon are dropped,
    // not joined to the previous key.
    has_current = false;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key(trim(line.substr(0, colon)));
    out.insert_or_assign(key, stored_value(trim(line.substr(colon + 1))));
    current = std::move(key);
    has_current = true;
  }
  return out;
}

std::string front_value(const FrontMatter& front, std::string_view key) {
  auto it = front.find(key);
  return it == front.end() ? std::string() : it->second;
}

std::string kit_description(const FrontMatter& front, std::string_view text) {
  if (auto it = front.find("description"); it != front.end()) {
    auto value = trim(it->second);
    if (!value.empty()) return truncate_chars(value, 200);
  }
  std::string_view body = text;
  if (text.starts_with("---")) {
    // The search starts past the opening dashes, and at + 4 steps over the newline and three
    // closing ones. An unclosed block leaves no body, so the result is empty.
    auto at = text.find("\n---", 3);
    body = at == std::string_view::npos ? std::string_view() : text.substr(at + 4);
  }
  for (auto line : text_lines(body)) {
    auto t = trim(line);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    t = trim(t);
    if (!t.empty()) return truncate_chars(t, 200);
  }
  return "";
}

}  // namespace hk::kit
