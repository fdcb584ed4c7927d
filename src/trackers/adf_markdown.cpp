/*
 * Walks a JSON tree of rich-text nodes and builds the Markdown from the innermost text outwards.
 * Nested content passes through block_list or inline_nodes: both take only arrays and stop past
 * kMaxAdfDepth, and their callers hand on a larger depth, which bounds the recursion. Blocks that
 * come out blank are dropped in block_list, so containers can join what remains without stray
 * gaps. A malformed node gives less text, not an error. adf_field_text takes a whole field value
 * and ends with tidy_markdown, while the other two entry points give the untidied pieces.
 */
#include "trackers/adf_markdown.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/markdown_text.h"

namespace hk::trackers {
namespace {

// The result is a view into the caller's text and lasts only as long as that text. Plain trailing
// ASCII is handled here; at a byte of 0x80 or above the loop stops and trim decides.
std::string_view rtrim(std::string_view text) {
  // ASCII white space is common and cheap; other characters take the Unicode path.
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.back());
    if (c >= 0x80) break;
    if (c != ' ' && (c < 0x09 || c > 0x0D)) return text;
    text.remove_suffix(1);
  }
  if (text.empty()) return text;
  std::string_view t = trim(text);
  if (t.empty()) return {};
  // trim also cuts the front, so the length runs from the start of text to the end of trim's view;
  // leading white space is kept.
  return text.substr(0, static_cast<std::size_t>(t.data() + t.size() - text.data()));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A non-object, a missing type and a type that is not a string all give an empty view, so callers
// can compare without checking first. The view points into the node and must not outlive it.
std::string_view node_type(const Json& node) {
  if (!node.is_object()) return {};
  auto it = node.find("type");
  if (it == node.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// The node's content array; none for a node without a string type.
const Json* content_of(const Json& node) {
  if (node_type(node).empty()) return nullptr;
  auto it = node.find("content");
  return it == node.end() ? nullptr : &*it;
}

std::string attr_text(const Json& node, const char* name) {
  if (!node.is_object()) return {};
  auto attrs = node.find("attrs");
  if (attrs == node.end() || !attrs->is_object()) return {};
  auto it = attrs->find(name);
  if (it == attrs->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::optional<std::uint64_t> attr_count(const Json& node, const char* name) {
  if (!node.is_object()) return std::nullopt;
  auto attrs = node.find("attrs");
  if (attrs == node.end() || !attrs->is_object()) return std::nullopt;
  auto it = attrs->find(name);
  if (it == attrs->end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A non-negative integer may be stored as signed when the JSON was built in code. Negative and
  // fractional values give none, and the caller's default then applies.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// The UTC calendar date of a count of milliseconds, as "YYYY-MM-DD".
std::string civil_date(std::int64_t ms) {
  // Division rounds toward zero, so a negative remainder needs one day less: ms -1 gives days 0,
  // then -1, which is 1969-12-31.
  std::int64_t days = ms / 86400000;
  if (ms % 86400000 < 0) days -= 1;
  // Counts from 1 March of year 0 instead of 1970-01-01, so a leap day is the last day of its
  // counted year. For ms 0: days 719468, era 4, doe 135080, yoe 369, y 1969, doy 306.
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t doe = days - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March. With doy 306 it is 10, so d is 1 and m is 1; January and February
  // belong to the next calendar year, which turns y 1969 into 1970.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) y += 1;
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string marked_text(const Json& node) {
  std::string text;
  if (auto it = node.find("text"); it != node.end() && it->is_string()) text = it->get<std::string>();
  static const Json kNoMarks = Json::array();
  const Json* marks = &kNoMarks;
  if (auto it = node.find("marks"); it != node.end() && it->is_array()) marks = &*it;
  std::optional<std::string> target;
  // The link is looked up before any mark is applied, because the label must be escaped before
  // asterisks or backticks go round it. The last link mark decides, even when it has no usable
  // href and so leaves no target.
  for (const Json& mark : *marks) {
    if (node_type(mark) != "link") continue;
    const Json* href = nullptr;
    if (auto attrs = mark.find("attrs"); attrs != mark.end() && attrs->is_object()) {
      if (auto h = attrs->find("href"); h != attrs->end() && h->is_string()) href = &*h;
    }
    target = href ? std::optional(href->get<std::string>()) : std::nullopt;
  }
  const bool web = target && (target->starts_with("http://") || target->starts_with("https://"));
  // A link's label is escaped, so no text in it can close the link and open another.
  if (web) text = escape_markdown(text);
  // Marks wrap in array order, the first one innermost: strike, then strong, turns a into
  // **~~a~~**.
  for (const Json& mark : *marks) {
    std::string_view type = node_type(mark);
    if (type == "strong") {
      text = "**" + text + "**";
    } else if (type == "em") {
      text = "*" + text + "*";
    } else if (type == "strike") {
      text = "~~" + text + "~~";
    } else if (type == "code") {
      text = "`" + text + "`";
    }
  }
  if (!web) return text;
  // The address as its own label stands bare, with nothing in it that could open a link.
  if (text == escape_markdown(*target)) return markdown_link_target(*target);
  // A bold or otherwise marked label no longer equals the escaped address, so it takes this form
  // even when its words are the address.
  return fmt::format("[{}]({})", text, markdown_link_target(*target));
}

void inline_nodes(const Json* nodes, std::string& out, int depth);
std::vector<std::string> block_list(const Json* nodes, int depth);

void inline_node(const Json& node, std::string& out, int depth) {
  std::string_view type = node_type(node);
  if (type == "text") {
    out += marked_text(node);
  } else if (type == "hardBreak") {
    out += '\n';
  } else if (type == "mention") {
    std::string text = attr_text(node, "text");
    // All leading @ signs go and one is put back: "@@dev" and "dev" both give "@dev". Nothing but
    // signs gives "@someone".
    std::size_t at = text.find_first_not_of('@');
    text = at == std::string::npos ? std::string() : text.substr(at);
    out += "@" + (text.empty() ? std::string("someone") : text);
  } else if (type == "emoji") {
    std::string text = attr_text(node, "text");
    out += text.empty() ? attr_text(node, "shortName") : text;
  } else if (type == "status") {
    out += "[" + escape_markdown(attr_text(node, "text")) + "]";
  } else if (type == "date") {
    std::string stamp = attr_text(node, "timestamp");
    std::int64_t ms = 0;
    const char* first = stamp.data();
    // from_chars accepts a minus sign but no plus, so a plus is stepped over. The number must use
    // up the whole string and fit 64 bits, or the date adds no text.
    if (!stamp.empty() && stamp[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, stamp.data() + stamp.size(), ms);
    if (!stamp.empty() && ec == std::errc() && end == stamp.data() + stamp.size() && first != end) out += civil_date(ms);
  } else if (type == "inlineCard") {
    out += attr_text(node, "url");
  } else {
    inline_nodes(content_of(node), out, depth + 1);
  }
}

void inline_nodes(const Json* nodes, std::string& out, int depth) {
  // Depth 100 is still rendered and 101 is not; the cut leaves no trace in the text.
  if (!nodes || !nodes->is_array() || depth > kMaxAdfDepth) return;
  for (const Json& node : *nodes) inline_node(node, out, depth);
}

std::string inline_text(const Json* nodes, int depth) {
  std::string out;
  inline_nodes(nodes, out, depth);
  return out;
}

std::string quoted(const Json& node, int depth) {
  std::string inner = join(block_list(content_of(node), depth + 1), "\n\n");
  std::string out;
  bool first = true;
  // Blank lines between blocks get a bare mark, so paragraphs a and b give "> a", ">", "> b" and
  // stay one quote.
  for (std::string_view line : text_lines(inner)) {
    if (!first) out += '\n';
    first = false;
    out += line.empty() ? std::string(">") : fmt::format("> {}", line);
  }
  return out;
}

std::string list_text(const Json& node, std::string_view type, int depth) {
  std::uint64_t start = attr_count(node, "order").value_or(1);
  const Json* items = content_of(node);
  if (!items || !items->is_array()) return {};
  std::vector<std::string> lines_out;
  std::uint64_t i = 0;
  for (const Json& item : *items) {
    std::string_view item_type = node_type(item);
    std::string text;
    if (item_type == "taskItem" || item_type == "decisionItem") {
      auto blocks = block_list(content_of(item), depth + 1);
      // Text nodes placed directly in the item give no blocks, so such an item is rendered again
      // as inline content.
      text = blocks.empty() ? inline_text(content_of(item), depth + 1) : join(blocks, "\n");
    } else {
      text = join(block_list(content_of(item), depth + 1), "\n");
    }
    std::string marker;
    if (type == "taskList") {
      marker = attr_text(item, "state") == "DONE" ? "- [x] " : "- [ ] ";
    } else if (type == "orderedList") {
      marker = fmt::format("{}. ", start + i);
    } else {
      marker = "- ";
    }
    // Counted before the blank test, so a blank item uses up its number: with order 3 and a blank
    // second item, the others read 3. and 5.
    ++i;
    std::string_view trimmed = trim(text);
    if (trimmed.empty()) {
      lines_out.emplace_back();
      continue;
    }
    std::string out;
    // Later lines are indented by the marker's width, 3 for "1. " and 6 for "- [x] ", so nested
    // lists and further paragraphs stay inside the item.
    std::string pad(count_chars(marker), ' ');
    bool first = true;
    for (std::string_view line : text_lines(trimmed)) {
      if (first) {
        out += marker;
        out += line;
      } else {
        out += '\n';
        if (!line.empty()) out += pad + std::string(line);
      }
      first = false;
    }
    lines_out.push_back(std::move(out));
  }
  return join(lines_out, "\n");
}

std::string table_text(const Json& node, int depth) {
  const Json* rows = content_of(node);
  if (!rows || !rows->is_array()) return {};
  std::string out;
  bool first_row = true;
  for (const Json& row : *rows) {
    std::vector<std::string> cells;
    if (const Json* list = content_of(row); list && list->is_array()) {
      for (const Json& cell : *list) {
        // Two levels deeper, because the row and the cell are both stepped through here without
        // block_list.
        std::string text = join(block_list(content_of(cell), depth + 2), " ");
        std::string escaped;
        // A table row must stay on one line and a bare pipe would start a new cell, so line breaks
        // become spaces and pipes are escaped.
        for (char c : text) {
          if (c == '\n') {
            escaped += ' ';
          } else if (c == '|') {
            escaped += "\\|";
          } else {
            escaped += c;
          }
        }
        cells.push_back(std::move(escaped));
      }
    }
    if (!out.empty()) out += '\n';
    out += "| " + join(cells, " | ") + " |";
    if (first_row) {
      out += "\n|";
      // The first row serves as the header, and the separator needs at least one column even when
      // that row has no cells.
      for (std::size_t n = 0; n < std::max<std::size_t>(cells.size(), 1); ++n) out += " --- |";
      first_row = false;
    }
  }
  return out;
}

std::string block_text(const Json& node, int depth) {
  std::string_view type = node_type(node);
  if (type == "paragraph") return inline_text(content_of(node), depth + 1);
  if (type == "heading") {
    std::uint64_t level = attr_count(node, "level").value_or(2);
    // A missing level reads as 2; 0 becomes 1 and 9 becomes 6, the range Markdown has.
    level = std::clamp<std::uint64_t>(level, 1, 6);
    return fmt::format("{} {}", std::string(level, '#'), trim(inline_text(content_of(node), depth + 1)));
  }
  if (type == "codeBlock") {
    // Only the end is trimmed, since white space at the front may be the indentation of the first
    // code line.
    return fmt::format("```{}\n{}\n```", attr_text(node, "language"), rtrim(inline_text(content_of(node), depth + 1)));
  }
  if (type == "rule") return "---";
  if (type == "blockquote" || type == "panel") return quoted(node, depth);
  if (type == "expand" || type == "nestedExpand") {
    std::string inner = join(block_list(content_of(node), depth + 1), "\n\n");
    std::string title = attr_text(node, "title");
    return title.empty() ? inner : fmt::format("**{}**\n\n{}", title, inner);
  }
  if (type == "bulletList" || type == "orderedList" || type == "taskList" || type == "decisionList") {
    return list_text(node, type, depth);
  }
  if (type == "table") return table_text(node, depth);
  if (type == "blockCard" || type == "embedCard") return attr_text(node, "url");
  if (type == "media" || type == "mediaSingle" || type == "mediaGroup" || type == "mediaInline") return {};
  // An unknown node is tried as a holder of blocks first. If that gives nothing, as with a wrapper
  // round text nodes, its children are read as inline content.
  auto blocks = block_list(content_of(node), depth + 1);
  if (!blocks.empty()) return join(blocks, "\n\n");
  return inline_text(content_of(node), depth + 1);
}

std::vector<std::string> block_list(const Json* nodes, int depth) {
  std::vector<std::string> blocks;
  if (!nodes || !nodes->is_array() || depth > kMaxAdfDepth) return blocks;
  for (const Json& node : *nodes) {
    std::string text = block_text(node, depth);
    if (trim(text).empty()) continue;
    std::string_view kept = rtrim(text);
    if (kept.size() != text.size()) text.resize(kept.size());
    blocks.push_back(std::move(text));
  }
  return blocks;
}

}  // namespace

std::vector<std::string> adf_to_markdown(const Json* nodes) { return block_list(nodes, 0); }

void adf_inline_to_markdown(const Json* nodes, std::string& out) { inline_nodes(nodes, out, 0); }

std::string adf_field_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return std::string(trim(value.get_ref<const std::string&>()));
  const Json* content = nullptr;
  if (value.is_object()) {
    // The outermost object is read by its content alone and needs no type, unlike nested nodes.
    // Numbers, booleans and arrays leave content null and end as empty text.
    if (auto it = value.find("content"); it != value.end()) content = &*it;
  }
  return tidy_markdown(join(adf_to_markdown(content), "\n\n"));
}

std::string tidy_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool have_line = false, last_empty = false;
  for (std::string_view line : text_lines(text)) {
    std::string_view kept = rtrim(line);
    // Skips empty lines before the first text and all but the first of a run: a, empty, empty, b
    // becomes a, empty, b. The final trim removes one left at the end.
    if (kept.empty() && (!have_line || last_empty)) continue;
    if (have_line) out += '\n';
    out += kept;
    have_line = true;
    last_empty = kept.empty();
  }
  return std::string(trim(out));
}

}  // namespace hk::trackers
