/*
 * Turns an agent's Markdown answer into an overview text, a setup text, checks and skill ideas in
 * three passes, each working on what the one before left over. Skill blocks go first, because
 * their bodies may hold headings or "CHECK " lines that must not be read as the answer's own.
 * Checklist lines follow, and the headings then cut the rest into sections. The line lists hold
 * views, so the string they were split from has to outlive them.
 */
#include "kit/overview_answer.h"

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "kit/front_matter.h"

namespace hk::kit {

namespace {

// Lines split at "\n" with a "\r" before it removed; a text ending with a line break has no
// empty last line after it.
std::vector<std::string_view> answer_lines(std::string_view text) {
  auto lines = text_lines(text);
  // A text ending in two line breaks loses just one of its empty lines.
  if (!lines.empty() && lines.back().empty() && (text.ends_with('\n'))) lines.pop_back();
  return lines;
}

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

std::string_view strip_backticks(std::string_view s) {
  while (!s.empty() && s.front() == '`') s.remove_prefix(1);
  while (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return s;
}

// Counts code points, not bytes, so a cut never falls inside a character. The test comes before
// the append: with n at 400, the 401st code point ends the loop.
std::string first_chars(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  for (char32_t cp : utf8_decode(text)) {
    if (count++ == n) break;
    utf8_append(out, cp);
  }
  return out;
}

// Matches a level-one heading alone: "# setup" is "Setup" in any ASCII case, while "## Setup" and
// "# Setup guide" are not.
bool is_heading(std::string_view line, std::string_view name) {
  std::string_view rest = line;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!rest.starts_with("# ")) return false;
  auto t = trim(line);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  return ascii_iequals(trim(t), name);
}

std::optional<std::size_t> first_heading(const std::vector<std::string_view>& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_heading(lines[i], name)) return i;
  }
  return std::nullopt;
}

std::string section_text(const std::vector<std::string_view>& lines, const std::vector<std::size_t>& bounds,
                         std::size_t h) {
  std::size_t end = lines.size();
  for (auto b : bounds) {
    if (b > h && b < end) end = b;
  }
  std::vector<std::string_view> part(lines.begin() + static_cast<std::ptrdiff_t>(h + 1),
                                     lines.begin() + static_cast<std::ptrdiff_t>(std::max(end, h + 1)));
  return std::string(trim(join_lines(part)));
}

}  // namespace

// Upper case is refused, so callers lower the text first.
bool is_short_id(std::string_view text) {
  if (text.empty() || text.size() > 64 || text.front() == '-' || text.back() == '-') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string_view strip_bullet(std::string_view line) {
  auto t = trim(line);
  while (!t.empty() && (t.front() == ' ' || t.front() == '*' || t.front() == '-')) t.remove_prefix(1);
  return t;
}

std::vector<std::string> split_parts(std::string_view text, std::size_t max) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    // When one part is left to fill, the search is skipped and the rest goes in whole: "a ;; b ;;
    // c" with max 2 gives "a" and "b ;; c". Empty text still gives one empty part.
    auto at = parts.size() + 1 == max ? std::string_view::npos : text.find(";;", start);
    std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    parts.emplace_back(trim(strip_backticks(trim(piece))));
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  return parts;
}

void add_skill_idea(std::vector<Idea>& ideas, std::string_view name_text, std::string_view block) {
  std::string text(trim(block));
  auto lines = text_lines(text);
  // An agent may wrap the whole skill in a code fence; the fence lines go, since front matter has
  // to begin the text.
  if (lines.size() >= 3 && lines.front().starts_with("```") && trim(lines.back()) == "```") {
    std::vector<std::string_view> inner(lines.begin() + 1, lines.end() - 1);
    text = std::string(trim(join_lines(inner)));
  }
  auto front = read_front_matter(text);
  auto n = trim(name_text);
  while (!n.empty() && n.back() == '>') n.remove_suffix(1);
  n = trim(n);
  while (!n.empty() && n.front() == '/') n.remove_prefix(1);
  std::string name = to_lower(n);
  // A valid name in the front matter wins over the one on the marker line; an invalid one is
  // ignored.
  if (auto it = front.find("name"); it != front.end()) {
    std::string from_front = to_lower(trim(it->second));
    if (is_short_id(from_front)) name = from_front;
  }
  if (!is_short_id(name) || text.empty() || text.size() > kMaxIdeaBytes || ideas.size() >= kMaxIdeas) return;
  // The first idea of a name stays and later ones are dropped.
  for (const auto& idea : ideas) {
    if (idea.name == name) return;
  }
  std::string desc = kit_description(front, text);
  // A skill without front matter gets one here. Backslashes and quotes are escaped because the
  // description stands in double quotes: say "hi" becomes say \"hi\".
  if (!text.starts_with("---")) {
    std::string quoted;
    if (desc.empty()) {
      quoted = "Run " + name;
    } else {
      for (char c : desc) {
        if (c == '\\') quoted += "\\\\";
        else if (c == '"') quoted += "\\\"";
        else quoted += c;
      }
    }
    text = "---\nname: " + name + "\ndescription: \"" + quoted + "\"\n---\n\n" + text;
  }
  ideas.push_back({name, desc, text + "\n"});
}

OverviewAnswer read_overview_answer(std::string_view answer) {
  OverviewAnswer out;
  // Pass 1: skill blocks.
  std::vector<std::string_view> remaining;
  std::optional<std::string> block_name;
  std::vector<std::string_view> block;
  // Needs block_name to be set, as it is dereferenced.
  auto end_block = [&] {
    add_skill_idea(out.ideas, *block_name, join_lines(block));
    block_name.reset();
    block.clear();
  };
  for (auto line : answer_lines(answer)) {
    auto t = trim(line);
    if (block_name) {
      if (t == ">>>") {
        end_block();
        continue;
      }
      // A new marker also closes the open block, so a forgotten ">>>" does not merge two skills.
      if (t.starts_with("<<<SKILL")) {
        end_block();
        block_name = std::string(t.substr(8));
        continue;
      }
      block.push_back(line);
      continue;
    }
    if (t.starts_with("<<<SKILL")) {
      block_name = std::string(t.substr(8));
      continue;
    }
    remaining.push_back(line);
  }
  // An answer that stops inside a block still yields that skill.
  if (block_name) end_block();

  // Pass 2: checklist lines.
  std::string remaining_text = join_lines(remaining);
  std::vector<std::string_view> body;
  for (auto line : answer_lines(remaining_text)) {
    auto t = strip_bullet(line);
    if (!t.starts_with("CHECK ")) {
      body.push_back(line);
      continue;
    }
    auto parts = split_parts(t.substr(6), 5);
    for (auto& p : parts) p = first_chars(p, 400);
    // Missing parts become empty strings, so the indexes below are valid; an item without a fifth
    // part counts as required.
    parts.resize(5);
    Check item;
    item.id = to_lower(parts[0]);
    item.title = parts[1];
    item.test = parts[2];
    item.fix = parts[3];
    item.optional = to_lower(parts[4]).starts_with("opt");
    // A refused line is dropped, not put back into the body.
    if (!is_short_id(item.id) || item.title.empty() || out.checks.size() >= kMaxChecks) continue;
    bool seen = std::any_of(out.checks.begin(), out.checks.end(), [&](const Check& c) { return c.id == item.id; });
    if (!seen) out.checks.push_back(std::move(item));
  }

  // Pass 3: sections.
  std::string body_text(trim(join_lines(body)));
  auto lines = answer_lines(body_text);
  auto o = first_heading(lines, "Overview");
  auto s = first_heading(lines, "Setup");
  // Without both headings there is no reliable cut, so the whole body becomes the overview and
  // setup stays empty.
  if (!o || !s) {
    out.overview = body_text;
    return out;
  }
  std::vector<std::size_t> bounds{*o, *s, lines.size()};
  std::size_t later = std::max(*o, *s);
  if (auto k = first_heading(lines, "Skills"); k && *k > later) bounds.push_back(*k);
  if (auto c = first_heading(lines, "Checklist"); c && *c > later) bounds.push_back(*c);
  out.overview = section_text(lines, bounds, *o);
  out.setup = section_text(lines, bounds, *s);
  return out;
}

}  // namespace hk::kit
