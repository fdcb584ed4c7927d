// Azure DevOps rich text (HTML) to Markdown: any bytes, once and repeated to a few kilobytes,
// converted within a number of steps linear in the input, valid UTF-8 kept valid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter_common.h"
#include "trackers/html_markdown.h"

using namespace hk;
using namespace hk::trackers;

namespace {

constexpr std::uint64_t kStepsPerByte = 1000;

std::string convert(std::string_view html) { return html_to_markdown(html) + label_key(html); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  fuzz::convert_linear("html_to_markdown", html, kStepsPerByte, convert);
  if (fuzz::check_repeated(html)) {
    fuzz::convert_linear("html_to_markdown (repeated)", fuzz::repeated(html, fuzz::kRepeatedBytes), kStepsPerByte,
                         convert);
  }
  return 0;
}
