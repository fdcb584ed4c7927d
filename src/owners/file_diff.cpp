/*
 * Turns the diff text of one path into hunks and file contents into lines. parse_file_diff
 * collects the hunks and flags and then hands over to finish_file_diff, which applies the size cap
 * and empties a file marked unusable. A caller that builds its hunks without a diff text has to
 * call finish_file_diff itself.
 */
#include "owners/file_diff.h"

#include <charconv>
#include <optional>

namespace hk::owners {

namespace {

// The number after "@@ -" up to the first "," or " "; 0 when it is not a plain number.
std::uint64_t hunk_old_start(std::string_view header) {
  std::string_view rest = header.substr(4);
  std::size_t end = rest.find_first_of(", ");
  std::string_view number = rest.substr(0, end);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return 0;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size()) return 0;
  return value;
}

}  // namespace

TextLines split_text_lines(std::string_view text) {
  TextLines out;
  if (text.empty()) return out;
  out.ends_with_newline = text.ends_with('\n');
  if (out.ends_with_newline) text.remove_suffix(1);
  // The final line break is already off, so "a\n\nb\n" gives "a", "", "b", and a lone "\n" gives
  // one empty line.
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.lines.emplace_back(text.substr(start));
      break;
    }
    out.lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

FileDiff parse_file_diff(FileDiff base, std::string_view text) {
  std::vector<Hunk> hunks;
  std::optional<Hunk> open;
  int headers = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (line.size() >= 11 && line.starts_with("diff --git ")) {
      if (++headers >= 2) base.unusable = true;
      continue;
    }
    if (line.size() >= 13 && line.starts_with("Binary files ")) {
      base.unusable = true;
      continue;
    }
    // A context line means the text is no zero-context diff, so its hunks would mix changed and
    // unchanged places.
    if (open && line.starts_with(' ')) {
      base.unusable = true;
      continue;
    }
    if (line.size() >= 4 && line.starts_with("@@ -")) {
      if (open) hunks.push_back(std::move(*open));
      open = Hunk{{}, {}, hunk_old_start(line)};
      continue;
    }
    if (!open || line.empty()) continue;
    // The "---" and "+++" file lines come before the first "@@", when no hunk is open. Inside a
    // hunk "--- x" is the removed line "-- x" and is kept.
    if (line.front() == '-') open->removed.emplace_back(line.substr(1));
    else if (line.front() == '+') open->added.emplace_back(line.substr(1));
  }
  if (open) hunks.push_back(std::move(*open));
  if (text.size() > kDiffCap) base.unusable = true;
  base.hunks = std::move(hunks);
  return finish_file_diff(std::move(base));
}

FileDiff finish_file_diff(FileDiff file) {
  if (!file.unusable && !file.hunks.empty()) {
    std::size_t sum = 0;
    for (const Hunk& hunk : file.hunks) {
      // Two bytes more per line stand for its sign and line break in a diff text.
      for (const auto& line : hunk.removed) sum += line.size() + 2;
      for (const auto& line : hunk.added) sum += line.size() + 2;
    }
    if (sum > kDiffCap) file.unusable = true;
  }
  if (file.unusable) {
    file.hunks.clear();
    file.head_lines.clear();
  }
  return file;
}

bool needs_numstat(const std::set<std::string>& one_by_one, const std::string& path, const std::string& status,
                   const FileDiff* file) {
  if (status == "??" || one_by_one.contains(path) || !file) return false;
  return file->binary || file->unusable;
}

}  // namespace hk::owners
