// Jira's Atlassian documents to Markdown: any JSON, read as a rich-text field and as a node
// list, and again with its top-level content repeated to a few kilobytes, converted within a
// number of steps linear in the document's text, valid UTF-8 kept valid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter_common.h"
#include "core/json.h"
#include "trackers/adf_markdown.h"

using namespace hk;
using namespace hk::trackers;

namespace {

constexpr std::uint64_t kStepsPerByte = 400;

std::string convert(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) return {};
  std::string out = adf_field_text(*doc);
  for (const auto& block : adf_to_markdown(&*doc)) out += block;
  if (const Json* content = find_member(*doc, "content")) {
    for (const auto& block : adf_to_markdown(content)) out += block;
    adf_inline_to_markdown(content, out);
  }
  return out + tidy_markdown(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::convert_linear("adf_to_markdown", text, kStepsPerByte, convert);
  // The document with its content repeated: a list of many copies of the input's blocks.
  if (!fuzz::check_repeated(text)) return 0;
  auto doc = parse_json(text);
  if (!doc || !doc->is_object()) return 0;
  const Json* content = find_member(*doc, "content");
  if (!content || !content->is_array() || content->empty()) return 0;
  Json more = Json::array();
  std::size_t bytes = 0;
  std::size_t one = to_compact(*content).size();
  while (bytes < fuzz::kRepeatedBytes) {
    for (const auto& block : *content) more.push_back(block);
    bytes += one;
  }
  (*doc)["content"] = std::move(more);
  fuzz::convert_linear("adf_to_markdown (repeated)", to_compact(*doc), kStepsPerByte, convert);
  return 0;
}
