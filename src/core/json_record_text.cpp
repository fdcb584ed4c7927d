/*
 * Appends strings and doubles as JSON text to the caller's buffer, behind what is already there. A
 * valid string is scanned once, and its plain bytes are copied in runs between the characters that
 * need an escape.
 */
#include "core/json_record_text.h"

#include <simdjson.h>

namespace hk {

void append_json_string(std::string_view text, std::string& out) {
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    // The library's replacement of bad bytes is the one every other writer uses.
    out += to_compact(Json(std::string(text)));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t plain = 0;  // the start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the plain run before this character: in a"b the quote at i = 1 flushes a, and the
    // append after the loop copies b.
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void append_json_double(double value, std::string& out) { out += to_compact(Json(value)); }

}  // namespace hk
