#include "trackers/ticket_text.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"
#include "trackers/adf_markdown.h"
#include "trackers/html_markdown.h"

namespace hk::trackers {
namespace {

std::optional<std::int64_t> read_int(std::string_view s, bool allow_minus) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
  } else if (s.starts_with('-') && !allow_minus) {
    return std::nullopt;
  }
  if (s.empty() || s == "-") return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string type_class(std::string_view type_name) {
  std::string lower = to_lower(type_name);
  auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
  if (has("bug") || has("defect") || has("incident")) return "bug";
  if (has("story") || has("requirement") || has("feature") || has("product backlog") || has("epic")) return "story";
  return "task";
}

std::string_view take_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

std::optional<std::int64_t> parse_iso_time(std::string_view text) {
  std::string_view t = trim(text);
  std::size_t tpos = t.find('T');
  if (tpos == std::string_view::npos) return std::nullopt;
  auto date = split(t.substr(0, tpos), '-');
  if (date.size() < 3) return std::nullopt;
  auto year = read_int(date[0], false), month = read_int(date[1], false), day = read_int(date[2], false);
  if (!year || !month || !day) return std::nullopt;
  std::string_view time = t.substr(tpos + 1);
  if (time.size() < 8) return std::nullopt;
  auto hour = read_int(time.substr(0, 2), true), minute = read_int(time.substr(3, 2), true),
       second = read_int(time.substr(6, 2), true);
  if (!hour || !minute || !second) return std::nullopt;
  std::string_view rest = time.substr(8);
  std::int64_t ms = 0;
  if (rest.starts_with('.')) {
    std::string_view digits = take_digits(rest.substr(1));
    std::string three(digits.substr(0, 3));
    three.resize(3, '0');
    ms = (three[0] - '0') * 100 + (three[1] - '0') * 10 + (three[2] - '0');
    rest = rest.substr(1 + digits.size());
  }
  std::int64_t offset = 0;
  if (!rest.empty() && rest != "Z" && rest != "z") {
    if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
    std::string digits;
    for (char c : rest.substr(1)) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.size() != 4) return std::nullopt;
    std::int64_t minutes = ((digits[0] - '0') * 10 + (digits[1] - '0')) * 60 + (digits[2] - '0') * 10 + (digits[3] - '0');
    offset = rest[0] == '+' ? -minutes * 60000 : minutes * 60000;
  }
  // Wrapping arithmetic: absurd years give some value rather than undefined behaviour.
  auto wrap = [](std::int64_t a, std::int64_t b, char op) {
    std::uint64_t ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
    return static_cast<std::int64_t>(op == '*' ? ua * ub : ua + ub);
  };
  std::int64_t days = days_from_civil(*year % 1000000000, *month % 1000000000, *day % 1000000000);
  std::int64_t secs = wrap(wrap(*hour % 1000, 3600, '*'), wrap(*minute % 1000 * 60, *second % 1000, '+'), '+');
  return wrap(wrap(wrap(days, 86400000, '*'), wrap(secs, 1000, '*'), '+'), wrap(ms, offset, '+'), '+');
}

std::vector<std::string> parse_criteria_lines(std::string_view text) {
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
    if (!digits.empty() && (t.substr(digits.size(), 2) == ". " || t.substr(digits.size(), 2) == ") ")) {
      t.remove_prefix(digits.size() + 2);
    }
    t = trim(t);
    if (t.empty() || t.starts_with('#') || t.starts_with("```") || label_key(t) == "acceptance criteria") continue;
    out.push_back(truncate_chars(t, 300));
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
  return {std::string(markdown), {}};
}
std::vector<TicketComment> oldest_first(std::vector<TicketComment> comments) {
  std::stable_sort(comments.begin(), comments.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return comments;
}

}  // namespace hk::trackers
