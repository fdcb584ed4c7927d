// Markdown comments to the HTML Azure DevOps shows (and to the Atlassian document Jira takes):
// within a number of steps linear in the text, valid UTF-8 kept valid, and no text of the
// comment can stand as markup: the HTML holds only the converter's own tags, balanced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter_common.h"
#include "core/json.h"
#include "trackers/adf_markdown.h"
#include "trackers/comments.h"

using namespace hk;
using namespace hk::trackers;

namespace {

constexpr std::uint64_t kStepsPerByte = 4000;

// Only <div>, <b>, <pre>, <ul>, <ol> and <li>, without attributes, properly nested.
void expect_own_tags(const std::string& html) {
  static constexpr std::string_view kTags[] = {"div", "b", "pre", "ul", "ol", "li"};
  std::vector<std::string_view> open;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string::npos) {
    std::size_t end = html.find('>', at);
    if (end == std::string::npos) fuzz::fault("an unclosed '<' in the comment HTML");
    std::string_view tag(html.data() + at + 1, end - at - 1);
    bool closing = tag.starts_with('/');
    if (closing) tag.remove_prefix(1);
    bool known = false;
    for (auto k : kTags) known = known || tag == k;
    if (!known) fuzz::fault("the comment HTML holds a tag of the text: <" + std::string(tag) + ">");
    if (closing) {
      if (open.empty() || open.back() != tag) fuzz::fault("the comment HTML closes a tag it did not open");
      open.pop_back();
    } else {
      open.push_back(tag);
    }
    at = end + 1;
  }
  if (!open.empty()) fuzz::fault("the comment HTML leaves a tag open");
  if (html.find('>') != std::string::npos) {
    // Every '>' must end a tag: count them against the '<'s.
    std::size_t lt = 0, gt = 0;
    for (char c : html) lt += c == '<', gt += c == '>';
    if (lt != gt) fuzz::fault("the comment HTML holds a bare '>'");
  }
}

std::string to_html(std::string_view text) { return markdown_to_ado_html(text); }
std::string to_adf(std::string_view text) { return adf_field_text(markdown_to_adf(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  expect_own_tags(fuzz::convert_linear("markdown_to_ado_html", text, kStepsPerByte, to_html));
  fuzz::convert_linear("markdown_to_adf", text, kStepsPerByte, to_adf);
  if (!fuzz::check_repeated(text)) return 0;
  std::string more = fuzz::repeated(text, fuzz::kRepeatedBytes);
  fuzz::convert_linear("markdown_to_ado_html (repeated)", more, kStepsPerByte, to_html);
  fuzz::convert_linear("markdown_to_adf (repeated)", more, kStepsPerByte, to_adf);
  return 0;
}
