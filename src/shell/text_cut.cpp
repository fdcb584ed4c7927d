/*
 * Cuts UTF-8 text by counting lead bytes.
 */
#include "shell/text_cut.h"

namespace hk {

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // With n = 2, "héllo" is cut at byte 3, before the first l.
    if (lead && count++ == n) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

}  // namespace hk
