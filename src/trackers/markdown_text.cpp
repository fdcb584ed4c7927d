/*
 * Copies text byte by byte, putting a backslash before each Markdown mark or percent-encoding the
 * bytes that could break a link address.
 */
#include "trackers/markdown_text.h"

#include <fmt/format.h>

namespace hk::trackers {
namespace {

// What could end an address in "(…)" or start a link after it.
constexpr std::string_view kLinkEnders = "()[]<>\\";

}  // namespace

void append_escaped_markdown(std::string_view text, std::string& out) {
  for (char c : text) {
    if (kMarkdownMarks.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

std::string escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_markdown(text, out);
  return out;
}

std::string markdown_link_target(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and count as a control. A
    // space becomes %20, while "%" itself is kept, so an address already encoded is not encoded
    // twice.
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || kLinkEnders.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace hk::trackers
