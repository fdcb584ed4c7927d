// ticket_text_bench.cpp: the two Markdown converters against the least work on the same input.
//
// An Atlassian document of about 5 MB (headings, paragraphs with marks and links, nested
// lists, a table, code) is converted by adf_field_text and compared with parsing its JSON
// text; an HTML description of about 5 MB (paragraphs, lists, links, entities, a table) is
// converted by html_to_markdown and compared with a bare scan of the same bytes that finds
// every tag. The two sides alternate, each going first every other round; medians, best
// rounds and their ratios are printed. Target: each ratio at most 3.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "trackers/adf_markdown.h"
#include "trackers/html_markdown.h"

using Clock = std::chrono::steady_clock;
using hk::Json;

namespace {

constexpr int kRounds = 31;
constexpr std::size_t kTarget = 5u << 20;

Json text_node(std::string t, std::initializer_list<const char*> marks = {}) {
  Json n = {{"type", "text"}, {"text", std::move(t)}};
  if (marks.size()) {
    Json m = Json::array();
    for (const char* mark : marks) m.push_back({{"type", mark}});
    n["marks"] = m;
  }
  return n;
}

std::string adf_document() {
  Json content = Json::array();
  std::size_t size = 0;
  for (int i = 0; size < kTarget; ++i) {
    Json section = Json::array();
    section.push_back({{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", {text_node(fmt::format("Section {}", i))}}});
    section.push_back({{"type", "paragraph"},
                       {"content",
                        {text_node("The login form keeps the old value after a failed attempt and "),
                         text_node("must", {"strong"}), text_node(" clear it; see "),
                         {{"type", "text"}, {"text", "the guide"}, {"marks", {{{"type", "link"}, {"attrs", {{"href", "https://docs.test/guide"}}}}}}},
                         text_node(" and "), {{"type", "mention"}, {"attrs", {{"text", "@Dana"}}}}}}});
    Json inner = {{"type", "bulletList"},
                  {"content", {{{"type", "listItem"}, {"content", {{{"type", "paragraph"}, {"content", {text_node("nested item")}}}}}}}}};
    section.push_back({{"type", "bulletList"},
                       {"content",
                        {{{"type", "listItem"}, {"content", {{{"type", "paragraph"}, {"content", {text_node("first step", {"em"})}}}, inner}}},
                         {{"type", "listItem"}, {"content", {{{"type", "paragraph"}, {"content", {text_node("second step")}}}}}}}}});
    section.push_back({{"type", "codeBlock"}, {"attrs", {{"language", "json"}}}, {"content", {text_node("{\"a\": 1}\n{\"b\": 2}")}}});
    section.push_back({{"type", "table"},
                       {"content",
                        {{{"type", "tableRow"}, {"content", {{{"type", "tableHeader"}, {"content", {{{"type", "paragraph"}, {"content", {text_node("Field")}}}}}},
                                                             {{"type", "tableHeader"}, {"content", {{{"type", "paragraph"}, {"content", {text_node("Value")}}}}}}}}},
                         {{"type", "tableRow"}, {"content", {{{"type", "tableCell"}, {"content", {{{"type", "paragraph"}, {"content", {text_node("name")}}}}}},
                                                             {{"type", "tableCell"}, {"content", {{{"type", "paragraph"}, {"content", {text_node("a|b")}}}}}}}}}}}});
    for (auto& block : section) {
      size += hk::to_compact(block).size();
      content.push_back(std::move(block));
    }
  }
  return hk::to_compact(Json{{"type", "doc"}, {"version", 1}, {"content", content}});
}

std::string html_document() {
  std::string html;
  for (int i = 0; html.size() < kTarget; ++i) {
    html += fmt::format(
        "<h2>Section {}</h2><p>The login form keeps the old value after a failed attempt and <b>must</b> clear "
        "it&nbsp;&mdash; see <a href=\"https://docs.test/guide\">the guide</a> &amp; the notes.</p>\n"
        "<ul><li>first <i>step</i><ul><li>nested item</li></ul></li><li>second step</li></ul>\n"
        "<table><tr><th>Field</th><th>Value</th></tr><tr><td>name</td><td>a &lt; b</td></tr></table>\n"
        "<div>Plain text with  several   spaces\nand a line break.<br></div>\n",
        i);
  }
  return html;
}

// The least any tag-aware reader does: find each tag's brackets and read its name.
std::size_t scan_tags(const std::string& s) {
  std::size_t tags = 0, name_bytes = 0;
  std::size_t i = s.find('<');
  while (i != std::string::npos) {
    std::size_t close = s.find('>', i + 1);
    if (close == std::string::npos) break;
    std::size_t n = i + 1;
    while (n < close && s[n] == '/') ++n;
    while (n < close && std::isalnum(static_cast<unsigned char>(s[n]))) ++n, ++name_bytes;
    ++tags;
    i = s.find('<', close + 1);
  }
  return tags + name_bytes;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class A, class B>
void compare(const char* name, A ours, B base) {
  std::vector<double> a, b;
  std::size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto time = [&](auto&& fn, std::vector<double>& out) {
      auto start = Clock::now();
      sink += fn();
      out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    if (round % 2) {
      time(ours, a);
      time(base, b);
    } else {
      time(base, b);
      time(ours, a);
    }
  }
  // On a busy machine the best round of each side shows the work itself more steadily.
  const double best_a = *std::min_element(a.begin(), a.end()), best_b = *std::min_element(b.begin(), b.end());
  std::printf("%s: converter %.1f ms, baseline %.1f ms, ratio %.2f (target <= 3); best rounds %.1f and %.1f ms, "
              "ratio %.2f [%zu]\n",
              name, median(a), median(b), median(a) / median(b), best_a, best_b, best_a / best_b, sink % 10);
}

}  // namespace

int main() {
  std::string adf_text = adf_document();
  Json adf = hk::parse_json(adf_text).value();
  std::string html = html_document();
  std::printf("Atlassian document: %.1f MB of JSON; HTML: %.1f MB\n", adf_text.size() / 1048576.0,
              html.size() / 1048576.0);
  compare(
      "Atlassian document to Markdown vs parsing its JSON",
      [&] { return hk::trackers::adf_field_text(adf).size(); }, [&] { return hk::parse_json(adf_text)->size(); });
  compare(
      "HTML to Markdown vs scanning for tags", [&] { return hk::trackers::html_to_markdown(html).size(); },
      [&] { return scan_tags(html); });
  return 0;
}
