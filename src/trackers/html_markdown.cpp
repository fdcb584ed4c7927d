#include "trackers/html_markdown.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/adf_markdown.h"

namespace hk {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

// Every occurrence of from, left to right without overlaps, replaced by to.
std::string replace_all(const std::string& text, std::string_view from, std::string_view to) {
  std::size_t hit = text.find(from);
  if (hit == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (hit != std::string::npos) {
    out.append(text, at, hit - at);
    out += to;
    at = hit + from.size();
    hit = text.find(from, at);
  }
  out.append(text, at);
  return out;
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
    std::size_t pos = 0;
    while (pos < html.size()) {
      std::size_t lt = html.find('<', pos);
      if (lt == std::string_view::npos) {
        text(html.substr(pos));
        break;
      }
      text(html.substr(pos, lt - pos));
      if (html.substr(lt + 1, 3) == "!--") {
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
    // Most runs hold no entity; those are read in place.
    std::string_view decoded = run;
    if (run.find('&') != std::string_view::npos) {
      scratch_.clear();
      decode_entities_into(run, scratch_);
      decoded = scratch_;
    }
    if (pre_ > 0) {
      out_ += decoded;
      return;
    }
    bool prev_space = out_.empty() || ends_with_space(out_);
    std::size_t i = 0;
    while (i < decoded.size()) {
      // A stretch of plain ASCII characters goes in at once.
      std::size_t plain = i;
      while (plain < decoded.size()) {
        unsigned char c = static_cast<unsigned char>(decoded[plain]);
        if (c >= 0x80 || c == ' ' || (c >= 0x09 && c <= 0x0D)) break;
        ++plain;
      }
      if (plain > i) {
        out_.append(decoded.substr(i, plain - i));
        prev_space = false;
        i = plain;
        continue;
      }
      unsigned char c = static_cast<unsigned char>(decoded[i]);
      if (c < 0x80) {
        if (!prev_space) out_ += ' ';
        prev_space = true;
        ++i;
        continue;
      }
      std::size_t start = i;
      char32_t cp = next_cp(decoded, i);
      if (is_unicode_space(cp)) {
        if (!prev_space) out_ += ' ';
        prev_space = true;
      } else {
        out_.append(decoded.substr(start, i - start));
        prev_space = false;
      }
    }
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
    if (name == "script" || name == "style") {
      if (closing) {
        skip_ = std::max(skip_ - 1, 0);
      } else if (!body.ends_with('/')) {
        ++skip_;
      }
      return;
    }
    if (skip_ > 0) return;
    if (name == "br") {
      out_ += '\n';
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      blank_line();
      if (!closing) out_ += std::string(static_cast<std::size_t>(name[1] - '0'), '#') + " ";
    } else if (name == "p") {
      closing ? blank_line() : new_line();
    } else if (name == "div" || name == "section" || name == "article" || name == "header" || name == "footer") {
      new_line();
    } else if (name == "ul" || name == "ol") {
      if (!closing) {
        new_line();
        lists_.push_back({name == "ol", 0});
      } else {
        if (!lists_.empty()) lists_.pop_back();
        lists_.empty() ? blank_line() : new_line();
      }
    } else if (name == "li") {
      new_line();
      if (!closing) {
        std::size_t levels = std::min(lists_.size(), kMaxHtmlListIndent);
        if (levels > 1) out_.append(2 * (levels - 1), ' ');
        if (!lists_.empty() && lists_.back().ordered) {
          out_ += fmt::format("{}. ", ++lists_.back().counter);
        } else {
          out_ += "- ";
        }
      }
    } else if (name == "strong" || name == "b") {
      out_ += "**";
    } else if (name == "em" || name == "i") {
      out_ += '*';
    } else if (name == "strike" || name == "s" || name == "del") {
      out_ += "~~";
    } else if (name == "code") {
      if (pre_ == 0) out_ += '`';
    } else if (name == "pre") {
      if (!closing) {
        blank_line();
        out_ += "```\n";
        ++pre_;
      } else {
        pre_ = std::max(pre_ - 1, 0);
        new_line();
        out_ += "```\n\n";
      }
    } else if (name == "blockquote") {
      blank_line();
      if (!closing) out_ += "> ";
    } else if (name == "hr") {
      blank_line();
      out_ += "---\n\n";
    } else if (name == "tr") {
      if (!closing) {
        new_line();
        out_ += '|';
      }
    } else if (name == "td" || name == "th") {
      out_ += closing ? " |" : " ";
    } else if (name == "a") {
      if (closing) {
        close_link();
      } else if (links_.size() + ignored_links_ >= kMaxHtmlListIndent) {
        ++ignored_links_;  // each close of a link copies its text, so nesting is capped
      } else {
        links_.push_back({out_.size(), html_attr(body, "href")});
      }
    } else if (name == "img") {
      if (auto alt = html_attr(body, "alt")) {
        std::string_view trimmed = trim(*alt);
        if (!trimmed.empty()) out_ += fmt::format("[image: {}]", trimmed);
      }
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
    std::string label(trim(std::string_view(out_).substr(link.at)));
    if (!link.href || label.empty() || label == *link.href) return;
    if (!link.href->starts_with("http://") && !link.href->starts_with("https://")) return;
    out_.resize(link.at);
    out_ += fmt::format("[{}]({})", label, *link.href);
  }

  std::string finish() {
    std::string lines;
    lines.reserve(out_.size());
    std::size_t start = 0;
    while (start <= out_.size()) {
      std::size_t end = out_.find('\n', start);
      if (end == std::string::npos) end = out_.size();
      std::string_view line(out_.data() + start, end - start);
      while (!line.empty() && (line.back() == ' ' || (line.back() >= 0x09 && line.back() <= 0x0D))) line.remove_suffix(1);
      std::string_view t = line.empty() || static_cast<unsigned char>(line.back()) < 0x80 ? line : trim(line);
      if (!t.empty()) lines.append(line.substr(0, static_cast<std::size_t>(t.data() + t.size() - line.data())));
      if (end == out_.size()) break;
      lines += '\n';
      start = end + 1;
    }
    // Two bold runs with a space between become one; empty bold runs go.
    std::string merged = replace_all(lines, "** **", " ");
    std::string cleaned = replace_all(merged, "****", "");
    return tidy_markdown(cleaned);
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

}  // namespace hk
