// The front matter of skill, command and rule files: any text. Its lines join back to the text,
// the description stays within 200 characters, and a block written back from the keys the
// reader found (those a block can hold) reads again to the same keys and values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter_common.h"
#include "core/text.h"
#include "kit/front_matter.h"

using namespace hk;
using namespace hk::kit;

namespace {

constexpr std::uint64_t kStepsPerByte = 400;

std::string joined_lines(std::string_view text) {
  std::string out;
  bool first = true;
  for (auto line : kit::text_lines(text)) {
    if (!first) out += '\n';
    out.append(line);
    first = false;
  }
  return out;
}

std::string without_cr_before_lf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// A key a block line can hold: no ':' or line break, no blank at either end, not the fence.
bool writable_key(std::string_view key) {
  return key.find_first_of(":\r\n") == std::string_view::npos && trim(key) == key;
}

std::string quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string described(std::string_view text) {
  FrontMatter front = read_front_matter(text);
  return kit_description(front, text) + front_value(front, "description");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (joined_lines(text) != without_cr_before_lf(text)) fuzz::fault("the text's lines do not join back to it");

  FrontMatter front = read_front_matter(text);
  std::string description = kit_description(front, text);
  if (is_valid_utf8(text) && utf8_decode(description).size() > 200) fuzz::fault("a description over 200 characters");
  fuzz::convert_linear("front matter", text, kStepsPerByte, described);
  if (fuzz::check_repeated(text)) {
    fuzz::convert_linear("front matter (repeated)", fuzz::repeated(text, fuzz::kRepeatedBytes), kStepsPerByte,
                         described);
  }

  FrontMatter kept;
  std::string block = "---\n";
  for (const auto& [key, value] : front) {
    if (!writable_key(key) || value.find_first_of("\r\n") != std::string::npos) continue;
    kept.emplace(key, value);
    block += key + ": " + quoted(value) + "\n";
  }
  block += "---\nbody\n";
  FrontMatter back = read_front_matter(block);
  if (back != kept) fuzz::fault("front matter written back does not read the same");
  return 0;
}
