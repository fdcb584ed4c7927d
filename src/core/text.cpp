/*
 * Turns UTF-8 bytes into characters and back, and builds the counting, cutting, trimming,
 * splitting and quoting helpers on that. One strict decoder underlies validation, counting,
 * decoding and trimming, so these agree on what a character is, and an invalid byte counts as one
 * character. The functions keep no state and can be called in any order. Those that return
 * string_view hand back pieces of the caller's text, which must outlive them.
 */
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

namespace hk {
namespace {

// Decodes one code point at text[i]; returns its length, or 0 for an invalid sequence.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& cp) {
  // Bytes go through unsigned char because a plain char may be signed, and bytes from 0x80 up
  // would then compare as negative. The caller must pass an i inside the text.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  // The smallest code point that needs this length. It refuses overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; checking here keeps the loop below
  // inside the text.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogates and values above U+10FFFF are not Unicode scalar values, even when their bytes are
  // well formed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::vector<char32_t> utf8_decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_one(text, i, cp);
    if (len == 0) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so decoding resumes at the next possible start and a valid
      // character after a broken one survives.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The lead byte carries the length and the top bits, each following byte six more: U+20AC becomes
// E2 82 AC.
void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    std::size_t len = decode_one(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A replacement takes three bytes where the bad one took one, hence the little extra room.
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    std::size_t len = decode_one(bytes, i, cp);
    if (len == 0) {
      utf8_append(out, 0xFFFD);
      ++i;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

bool is_unicode_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_one(text, i, cp);
    // Steps exactly as utf8_decode does, so the count equals the size of the vector that function
    // returns; truncate_chars relies on this.
    i += len == 0 ? 1 : len;
    ++n;
  }
  return n;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  if (count_chars(text) <= n) return utf8_lossy(text);
  auto cps = utf8_decode(text);
  // One place is reserved for the ellipsis. With n 4, "ab cd" keeps three characters, loses the
  // trailing space and becomes "ab…"; with n 0 the result is empty.
  std::size_t keep = n == 0 ? 0 : n - 1;
  while (keep > 0 && is_unicode_space(cps[keep - 1])) --keep;
  std::string out;
  for (std::size_t i = 0; i < keep; ++i) utf8_append(out, cps[i]);
  if (n > 0) out += "…";
  return out;
}

bool cut_utf8(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return false;
  // text[max_bytes] is the first byte to go, and exists because the text is longer than that.
  // Cutting "aé" (61 C3 A9) to 2 bytes lands on A9, steps back to C3 and leaves "a".
  std::size_t i = max_bytes;
  // Continuation bytes (10xxxxxx) belong to the character that starts before them.
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  text.resize(i);
  return true;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    char32_t cp = 0;
    std::size_t len = decode_one(text, begin, cp);
    // An invalid byte is not white space, so it ends the trimming and stays in the text.
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    std::size_t len = decode_one(text, start, cp);
    // The decoded character must end exactly at end; a space followed by a stray continuation byte
    // fails this and is kept.
    if (len == 0 || start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string plural(std::uint64_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view take_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      // The rest after the last separator is always a part, so "a,,b" gives "a", "" and "b", and
      // an empty text gives one empty part.
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string shell_quote(std::string_view word) {
  // Words made only of these characters need no quotes. An empty word does, or it would vanish
  // from the command line.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@%_-+=:,./") ==
                           std::string_view::npos) {
    return std::string(word);
  }
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out += "'";
  return out;
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a "\r" before a real "\n" is dropped; "a\r\nb\r" gives "a" and "b\r".
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working by byte is enough, since every byte of a multi-byte UTF-8 character is 0x80 or above
  // and matches no case.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace hk
