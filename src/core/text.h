// text.h: small text helpers shared by every subsystem.
//
// Texts are UTF-8. Counting and cutting work on Unicode scalar values, never on bytes, so a
// cut never splits a character. Bytes that are not UTF-8 are replaced by U+FFFD wherever
// text from outside (agent output, transcripts, git) enters the application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hk {

/// The text unchanged when it has at most n characters; otherwise its first n-1 characters
/// without their trailing white space, followed by "…".
std::string truncate_chars(std::string_view text, std::size_t n);
/// The number of characters (Unicode scalar values) of a UTF-8 text.
std::size_t count_chars(std::string_view text);
/// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
/// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);
/// Decodes UTF-8 into code points (invalid sequences become U+FFFD).
std::vector<char32_t> utf8_decode(std::string_view text);
/// Appends one code point as UTF-8.
void utf8_append(std::string& out, char32_t cp);
/// True for characters with the Unicode White_Space property.
bool is_unicode_space(char32_t cp);
/// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);
/// "{n} {word}" with an "s" unless n is 1.
std::string plural(std::uint64_t n, std::string_view word);
/// The text lower-cased by the Unicode rules.
std::string to_lower(std::string_view text);
/// The letter A-Z as a-z; any other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
/// The text with A-Z lower-cased and every other byte (UTF-8 included) kept, for names that
/// are compared without regard to case by byte: file endings, header names, hosts, keys.
std::string ascii_lower(std::string_view text);
/// Whether the two texts are equal once A-Z are lower-cased.
bool ascii_iequals(std::string_view a, std::string_view b);
/// The text with &, <, > and " escaped, safe as HTML text or in a double-quoted attribute.
std::string escape_html(std::string_view text);
/// Cuts the text to at most max_bytes without splitting a UTF-8 character (the cut goes back
/// to the start of the character holding byte max_bytes); true when it cut.
bool cut_utf8(std::string& text, std::size_t max_bytes);
/// The ASCII digits at the start of a text.
std::string_view take_digits(std::string_view text);
/// Splits on a single character; empty parts are kept.
std::vector<std::string_view> split(std::string_view text, char sep);
/// The lines of a text: cut at "\n", a "\r" before it dropped, no empty line after a final "\n".
std::vector<std::string_view> text_lines(std::string_view text);
/// Quotes a word for a POSIX shell so that it reads back as exactly that word.
std::string shell_quote(std::string_view word);

}  // namespace hk
