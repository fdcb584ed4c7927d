#include "trackers/html_markdown.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/markdown_text.h"

namespace hk::trackers {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The code point starting at i (advancing i); invalid bytes count as U+FFFD of one byte.
char32_t next_cp(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x3F >> (len - 1));
  for (int k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Whether the text's last character is white space.
bool ends_with_space(const std::string& s) {
  if (s.empty()) return false;
  if (unsigned char c = static_cast<unsigned char>(s.back()); c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t i = start;
  return is_unicode_space(next_cp(s, i));
}

std::optional<char32_t> named_entity(std::string_view name) {
  static constexpr std::pair<std::string_view, char32_t> kNames[] = {
      {"lt", '<'},         {"gt", '>'},          {"amp", '&'},         {"quot", '"'},        {"apos", '\''},
      {"#39", '\''},       {"nbsp", ' '},        {"#160", ' '},        {"bull", 0x2022},     {"ndash", 0x2013},
      {"mdash", 0x2014},   {"lsquo", 0x2018},    {"rsquo", 0x2019},    {"ldquo", 0x201C},    {"rdquo", 0x201D},
      {"hellip", 0x2026}};
  for (const auto& [n, cp] : kNames) {
    if (n == name) return cp;
  }
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x' || digits[0] == 'X') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Appends the text with its entities decoded.
void decode_entities_into(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    // Names are at most ten characters, so the ";" is looked for only that far.
    std::size_t semi = text.substr(amp + 1, 11 * 4).find(';');
    std::optional<char32_t> cp;
    if (semi != std::string_view::npos) {
      std::string_view name = text.substr(amp + 1, semi);
      if (count_chars(name) <= 10) cp = named_entity(name);
    }
    if (cp) {
      utf8_append(out, *cp);
      i = amp + 1 + semi + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
}

std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  decode_entities_into(text, out);
  return out;
}

std::optional<std::string> html_attr(std::string_view tag, std::string_view name) {
  std::size_t from = 0;
  while (from + name.size() <= tag.size()) {
    std::size_t hit = std::string_view::npos;
    for (std::size_t p = from; p + name.size() <= tag.size(); ++p) {
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k) same = ascii_lower(tag[p + k]) == name[k];
      if (same) {
        hit = p;
        break;
      }
    }
    if (hit == std::string_view::npos) return std::nullopt;
    from = hit + 1;
    if (hit > 0) {
      // The character before the hit must be white space.
      std::size_t start = hit - 1;
      while (start > 0 && (static_cast<unsigned char>(tag[start]) & 0xC0) == 0x80) --start;
      std::size_t i = start;
      if (!is_unicode_space(next_cp(tag, i))) continue;
    }
    std::size_t p = hit + name.size();
    auto skip_space = [&] {
      while (p < tag.size()) {
        std::size_t i = p;
        if (!is_unicode_space(next_cp(tag, i))) break;
        p = i;
      }
    };
    skip_space();
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    skip_space();
    if (p >= tag.size()) return std::string();
    std::string_view value;
    if (tag[p] == '"' || tag[p] == '\'') {
      std::size_t end = tag.find(tag[p], p + 1);
      value = tag.substr(p + 1, end == std::string_view::npos ? std::string_view::npos : end - p - 1);
    } else {
      std::size_t end = p;
      while (end < tag.size() && tag[end] != '>') {
        std::size_t i = end;
        if (is_unicode_space(next_cp(tag, i))) break;
        end = i;
      }
      value = tag.substr(p, end - p);
    }
    return decode_entities(value);
  }
  return std::nullopt;
}

// The length of the line without its trailing white space: ASCII white space is cheap to see,
// other characters take the Unicode path.
std::size_t kept_length(std::string_view line) {
  while (!line.empty()) {
    unsigned char c = static_cast<unsigned char>(line.back());
    if (c >= 0x80) break;
    if (c != ' ' && (c < 0x09 || c > 0x0D)) return line.size();
    line.remove_suffix(1);
  }
  if (line.empty()) return 0;
  std::string_view t = trim(line);
  if (t.empty()) return 0;
  return static_cast<std::size_t>(t.data() + t.size() - line.data());
}

// Replaces each match of the pattern, left to right without overlaps, by the replacement (no
// longer than the pattern) in the n bytes at p; answers the new length. Nothing moves before
// the first match.
std::size_t replace_in_place(char* p, std::size_t n, std::string_view pattern, std::string_view replacement) {
  auto next_match = [&](std::size_t from) {
    while (from < n) {
      const void* hit = std::memchr(p + from, pattern[0], n - from);
      if (!hit) return n;
      from = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
      if (n - from >= pattern.size() && std::equal(pattern.begin() + 1, pattern.end(), p + from + 1)) return from;
      ++from;
    }
    return n;
  };
  std::size_t r = next_match(0), w = r;
  while (r < n) {
    std::memcpy(p + w, replacement.data(), replacement.size());
    w += replacement.size();
    r += pattern.size();
    std::size_t hit = next_match(r);
    std::memmove(p + w, p + r, hit - r);
    w += hit - r;
    r = hit;
  }
  return w;
}

// How text bytes are read: ASCII white space, the bytes of non-ASCII characters, "&".
constexpr std::uint8_t kSpaceByte = 1, kWideByte = 2, kAmpersand = 4;
constexpr auto kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (int c = 0x80; c < 0x100; ++c) kinds[c] = kWideByte;
  for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) kinds[c] = kSpaceByte;
  kinds['&'] = kAmpersand;
  return kinds;
}();

// What a known tag does; every other tag keeps only its text.
enum class TagKind {
  Other, Hidden, Break, Heading, Paragraph, Block, List, Item, Bold, Italic, Strike, Code, Pre, Quote, Rule, Row,
  Cell, Link, Image
};

// A name of at most eight letters and digits as one number, so that names are told apart by
// one switch (no name holds a zero byte, so different names give different numbers).
constexpr std::uint64_t packed_name(std::string_view name) {
  std::uint64_t key = 0;
  for (char c : name) key = (key << 8) | static_cast<unsigned char>(c);
  return key;
}

TagKind tag_kind(std::string_view name) {
  if (name.size() > 8) return name == "blockquote" ? TagKind::Quote : TagKind::Other;
  switch (packed_name(name)) {
    case packed_name("script"):
    case packed_name("style"):
      return TagKind::Hidden;
    case packed_name("br"):
      return TagKind::Break;
    case packed_name("h1"):
    case packed_name("h2"):
    case packed_name("h3"):
    case packed_name("h4"):
    case packed_name("h5"):
    case packed_name("h6"):
      return TagKind::Heading;
    case packed_name("p"):
      return TagKind::Paragraph;
    case packed_name("div"):
    case packed_name("section"):
    case packed_name("article"):
    case packed_name("header"):
    case packed_name("footer"):
      return TagKind::Block;
    case packed_name("ul"):
    case packed_name("ol"):
      return TagKind::List;
    case packed_name("li"):
      return TagKind::Item;
    case packed_name("strong"):
    case packed_name("b"):
      return TagKind::Bold;
    case packed_name("em"):
    case packed_name("i"):
      return TagKind::Italic;
    case packed_name("strike"):
    case packed_name("s"):
    case packed_name("del"):
      return TagKind::Strike;
    case packed_name("code"):
      return TagKind::Code;
    case packed_name("pre"):
      return TagKind::Pre;
    case packed_name("hr"):
      return TagKind::Rule;
    case packed_name("tr"):
      return TagKind::Row;
    case packed_name("td"):
    case packed_name("th"):
      return TagKind::Cell;
    case packed_name("a"):
      return TagKind::Link;
    case packed_name("img"):
      return TagKind::Image;
    default:
      return TagKind::Other;
  }
}

struct ListEntry {
  bool ordered = false;
  std::uint32_t counter = 0;
};

struct LinkEntry {
  std::size_t at = 0;
  std::optional<std::string> href;
};

class Converter {
 public:
  std::string run(std::string_view html) {
    // The Markdown is rarely longer than its HTML; one buffer of that size is all it needs.
    out_.reserve(html.size());
    std::size_t pos = 0;
    while (pos < html.size()) {
      std::size_t lt = html.find('<', pos);
      if (lt == std::string_view::npos) {
        text(html.substr(pos));
        break;
      }
      text(html.substr(pos, lt - pos));
      if (html.size() - lt > 3 && html[lt + 1] == '!' && html[lt + 2] == '-' && html[lt + 3] == '-') {
        std::size_t end = html.find("-->", lt + 4);
        if (end == std::string_view::npos) break;
        pos = end + 3;
        continue;
      }
      std::size_t gt = html.find('>', lt + 1);
      if (gt == std::string_view::npos) {
        text(html.substr(lt));
        break;
      }
      tag(html.substr(lt + 1, gt - lt - 1));
      pos = gt + 1;
    }
    return finish();
  }

 private:
  std::string out_;
  std::vector<ListEntry> lists_;
  std::vector<LinkEntry> links_;
  std::string scratch_;  // decoded text of the current run, its memory kept between runs
  std::size_t ignored_links_ = 0;  // links opened beyond the nesting cap, still open
  int pre_ = 0, skip_ = 0;

  void new_line() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }
  void blank_line() {
    if (out_.empty()) return;
    if (!out_.ends_with('\n')) out_ += '\n';
    if (!out_.ends_with("\n\n")) out_ += '\n';
  }

  void text(std::string_view run) {
    if (skip_ > 0 || run.empty()) return;
    if (pre_ > 0) {
      decode_entities_into(run, out_);
      return;
    }
    if (links_.empty()) {
      flowing_text(run);
      return;
    }
    // A link's label is escaped, so no text in it can close the link and open another.
    const std::size_t from = out_.size();
    flowing_text(run);
    scratch_.assign(out_, from);
    out_.resize(from);
    append_escaped_markdown(scratch_, out_);
  }

  void flowing_text(std::string_view run) {
    // Before the first "&" nothing needs decoding, so most runs are read in place.
    bool prev_space = out_.empty() || ends_with_space(out_);
    std::size_t amp = collapse_space(run, prev_space, true);
    if (amp == std::string_view::npos) return;
    scratch_.clear();
    decode_entities_into(run.substr(amp), scratch_);
    collapse_space(scratch_, prev_space, false);
  }

  // Appends the text with each run of white space as one space (none right after white
  // space). With stop_at_amp it stops at the first "&" and answers its position; npos when it
  // read the whole text.
  std::size_t collapse_space(std::string_view text, bool& prev_space, bool stop_at_amp) {
    const std::uint8_t stop = stop_at_amp ? kSpaceByte | kWideByte | kAmpersand : kSpaceByte | kWideByte;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
      // A stretch of plain ASCII characters, and single spaces between them, goes in at once.
      const std::size_t start = i;
      bool space = prev_space;
      while (i < size) {
        const char c = text[i];
        if (!(kByteKinds[static_cast<unsigned char>(c)] & stop)) {
          space = false;
        } else if (c == ' ' && !space) {
          space = true;
        } else {
          break;
        }
        ++i;
      }
      if (i > start) {
        out_.append(text.data() + start, i - start);
        prev_space = space;
        continue;
      }
      const std::uint8_t kind = kByteKinds[static_cast<unsigned char>(text[i])];
      if (kind & kAmpersand & stop) return i;
      if (kind & kSpaceByte) {
        if (!prev_space) out_ += ' ';
        prev_space = true;
        ++i;
        continue;
      }
      std::size_t wide = i;
      char32_t cp = next_cp(text, i);
      if (is_unicode_space(cp)) {
        if (!prev_space) out_ += ' ';
        prev_space = true;
      } else {
        out_.append(text.data() + wide, i - wide);
        prev_space = false;
      }
    }
    return std::string_view::npos;
  }

  void tag(std::string_view body) {
    bool closing = body.starts_with('/');
    std::size_t p = 0;
    while (p < body.size() && body[p] == '/') ++p;
    char buffer[16];
    std::size_t length = 0;
    while (p < body.size() && ascii_alnum(body[p]) && length < sizeof buffer) buffer[length++] = ascii_lower(body[p++]);
    if (p < body.size() && ascii_alnum(body[p])) return;  // longer than any known name
    const std::string_view name(buffer, length);
    const TagKind kind = tag_kind(name);
    if (kind == TagKind::Hidden) {
      if (closing) {
        skip_ = std::max(skip_ - 1, 0);
      } else if (!body.ends_with('/')) {
        ++skip_;
      }
      return;
    }
    if (skip_ > 0) return;
    switch (kind) {
      case TagKind::Other:
      case TagKind::Hidden:
        return;
      case TagKind::Break:
        out_ += '\n';
        return;
      case TagKind::Heading:
        blank_line();
        if (!closing) {
          out_.append(static_cast<std::size_t>(name[1] - '0'), '#');
          out_ += ' ';
        }
        return;
      case TagKind::Paragraph:
        closing ? blank_line() : new_line();
        return;
      case TagKind::Block:
        new_line();
        return;
      case TagKind::List:
        if (!closing) {
          new_line();
          lists_.push_back({name[0] == 'o', 0});
        } else {
          if (!lists_.empty()) lists_.pop_back();
          lists_.empty() ? blank_line() : new_line();
        }
        return;
      case TagKind::Item:
        new_line();
        if (!closing) {
          std::size_t levels = std::min(lists_.size(), kMaxHtmlListIndent);
          if (levels > 1) out_.append(2 * (levels - 1), ' ');
          if (!lists_.empty() && lists_.back().ordered) {
            fmt::format_to(std::back_inserter(out_), "{}. ", ++lists_.back().counter);
          } else {
            out_ += "- ";
          }
        }
        return;
      case TagKind::Bold:
        out_ += "**";
        return;
      case TagKind::Italic:
        out_ += '*';
        return;
      case TagKind::Strike:
        out_ += "~~";
        return;
      case TagKind::Code:
        if (pre_ == 0) out_ += '`';
        return;
      case TagKind::Pre:
        if (!closing) {
          blank_line();
          out_ += "```\n";
          ++pre_;
        } else {
          pre_ = std::max(pre_ - 1, 0);
          new_line();
          out_ += "```\n\n";
        }
        return;
      case TagKind::Quote:
        blank_line();
        if (!closing) out_ += "> ";
        return;
      case TagKind::Rule:
        blank_line();
        out_ += "---\n\n";
        return;
      case TagKind::Row:
        if (!closing) {
          new_line();
          out_ += '|';
        }
        return;
      case TagKind::Cell:
        out_ += closing ? " |" : " ";
        return;
      case TagKind::Link:
        if (closing) {
          close_link();
        } else if (links_.size() + ignored_links_ >= kMaxHtmlListIndent) {
          ++ignored_links_;  // each close of a link copies its text, so nesting is capped
        } else {
          links_.push_back({out_.size(), html_attr(body, "href")});
        }
        return;
      case TagKind::Image:
        if (auto alt = html_attr(body, "alt")) {
          std::string_view trimmed = trim(*alt);
          if (!trimmed.empty()) {
            // Escaped, so the alt text cannot end the brackets and forge a link after them.
            out_ += "[image: ";
            append_escaped_markdown(trimmed, out_);
            out_ += ']';
          }
        }
        return;
    }
  }

  void close_link() {
    if (ignored_links_ > 0) {
      --ignored_links_;
      return;
    }
    if (links_.empty()) return;
    LinkEntry link = std::move(links_.back());
    links_.pop_back();
    if (link.at > out_.size()) return;  // the text it held is gone
    std::string_view label = trim(std::string_view(out_).substr(link.at));
    if (!link.href || label.empty()) return;
    const bool web = link.href->starts_with("http://") || link.href->starts_with("https://");
    if (label == escape_markdown(*link.href)) {
      // The address is its own label: it stands bare, with nothing in it that could open a link.
      if (web) {
        out_.resize(static_cast<std::size_t>(label.data() - out_.data()));
        out_ += markdown_link_target(*link.href);
      }
      return;
    }
    if (!web) return;
    // The label moves one place right inside the buffer, behind the opening bracket.
    const std::size_t offset = static_cast<std::size_t>(label.data() - out_.data());
    const std::size_t length = label.size();
    out_.resize(std::max(out_.size(), link.at + 1 + length));
    std::memmove(out_.data() + link.at + 1, out_.data() + offset, length);
    out_[link.at] = '[';
    out_.resize(link.at + 1 + length);
    out_ += "](";
    out_ += markdown_link_target(*link.href);
    out_ += ')';
  }

  // Two bold runs with a space between become one and empty bold runs go; per line, trailing
  // white space goes; leading blank lines and runs of blank lines go, and the whole is
  // trimmed. Done in place: what is written never overtakes what is still to be read.
  std::string finish() {
    // Neither pattern holds a line break, so replacing over the whole text is the same as
    // replacing line by line.
    out_.resize(replace_in_place(out_.data(), out_.size(), "** **", " "));
    out_.resize(replace_in_place(out_.data(), out_.size(), "****", ""));
    const std::size_t size = out_.size();
    std::size_t read = 0, write = 0;
    // Bytes that stay as they are wait at their place as one stretch and move together.
    std::size_t stretch_from = 0, stretch_size = 0;
    auto flush = [&] {
      if (write != stretch_from) std::memmove(out_.data() + write, out_.data() + stretch_from, stretch_size);
      write += stretch_size;
      stretch_size = 0;
    };
    auto keep = [&](std::size_t from, std::size_t n) {
      if (stretch_size > 0 && from == stretch_from + stretch_size) {
        stretch_size += n;
        return;
      }
      flush();
      stretch_from = from;
      stretch_size = n;
    };
    bool have_line = false, last_empty = false;
    while (read < size) {
      std::size_t end = out_.find('\n', read);
      if (end == std::string::npos) end = size;
      const std::size_t length = kept_length(std::string_view(out_.data() + read, end - read));
      if (length > 0 || (have_line && !last_empty)) {
        // The line break before the line is the one the text already has there.
        if (have_line) {
          keep(read - 1, length + 1);
        } else {
          keep(read, length);
        }
        have_line = true;
        last_empty = length == 0;
      }
      read = end + 1;
    }
    flush();
    out_.resize(write);
    std::string_view kept = trim(out_);
    const std::size_t front = static_cast<std::size_t>(kept.data() - out_.data());
    const std::size_t kept_size = kept.size();
    if (kept_size == 0) return std::string();
    out_.resize(front + kept_size);
    out_.erase(0, front);
    return std::move(out_);
  }
};

}  // namespace

std::string html_to_markdown(std::string_view html) { return Converter().run(html); }

std::string label_key(std::string_view text) {
  std::string_view t = trim(text);
  while (t.starts_with('#')) t.remove_prefix(1);
  std::string s(t), no_double;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "**") == 0) {
      i += 2;
    } else {
      no_double += s[i++];
    }
  }
  std::string cleaned;
  for (char c : no_double) {
    if (c == '*') continue;
    cleaned += c == '_' ? ' ' : c;
  }
  std::string_view v = trim(cleaned);
  while (v.ends_with(':')) v.remove_suffix(1);
  return to_lower(trim(v));
}

}  // namespace hk::trackers
