/*
 * Finds the line and column of a value by walking the raw text along a path of member and element
 * indexes. Scanner skips whole values until it stands at the wanted index on each level, and
 * json_position turns the resulting offset into a position. The scanner checks no syntax, so the
 * text must have parsed already.
 */
#include "config/json_position.h"

namespace hk {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // Leaves the scanner on the value (or key end) named by the path; returns its offset.
  std::size_t locate(const JsonPath& path, bool at_key) {
    space();
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
      bool last = depth + 1 == path.size();
      if (peek() == '{') {
        ++i_;
        for (std::size_t member = 0;; ++member) {
          space();
          string();
          // string() stops just past the closing quote, so one back is the quote itself.
          std::size_t key_end = i_ - 1;
          space();
          ++i_;  // ':'
          space();
          if (member == path[depth]) {
            if (last && at_key) return key_end;
            break;
          }
          value();
          space();
          ++i_;  // ','
        }
      } else if (peek() == '[') {
        ++i_;
        for (std::size_t element = 0;; ++element) {
          space();
          if (element == path[depth]) break;
          value();
          space();
          ++i_;  // ','
        }
      } else {
        // The path goes deeper than the text does; the scalar reached so far is the best answer.
        return i_;
      }
    }
    if (peek() == '{' || peek() == '[') return i_;
    std::size_t start = i_;
    value();
    // value() stops one past the end: a 12 that starts at offset 5 leaves i_ at 7, and 6 is
    // returned.
    return i_ > start ? i_ - 1 : start;
  }

 private:
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // A backslash steps over two characters, so an escaped quote does not end the string.
  void string() {
    ++i_;  // opening quote
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;  // closing quote
  }
  void value() {
    char c = peek();
    if (c == '"') return string();
    if (c == '{' || c == '[') {
      // Skip a container by depth; brackets inside strings are stepped over with the strings.
      int depth = 0;
      do {
        char d = peek();
        if (d == '"') {
          string();
          // Jumps to the loop condition; depth is unchanged and still above zero inside the
          // container.
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') --depth;
        ++i_;
      } while (depth > 0 && i_ < s_.size());
      return;
    }
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' && s_[i_] != '\n' &&
           s_[i_] != '\t' && s_[i_] != '\r') {
      ++i_;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::pair<std::size_t, std::size_t> json_position(std::string_view text, const JsonPath& path, bool at_key) {
  std::size_t offset = Scanner(text).locate(path, at_key);
  // Keeps the offset on an existing character, or at 0 for an empty text.
  if (offset >= text.size()) offset = text.empty() ? 0 : text.size() - 1;
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start + 1};
}

}  // namespace hk
