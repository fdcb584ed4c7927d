/*
 * Checks the conversion of Atlassian Document Format trees to Markdown. Small builders assemble
 * the input trees, and table-driven tests pass them to adf_field_text and compare the whole output
 * string, so one changed space or newline fails a row. Other tests feed the converters values that
 * are not documents, labels and addresses full of Markdown syntax, and trees that are very deep or
 * very long. The tests share only the builders and keep no state between them.
 */
#include "trackers/adf_markdown.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hk::trackers {
namespace {

// A null marks argument leaves the key out, so plain text is a node with no mark list rather than
// one with a null list.
Json text(std::string t, Json marks = nullptr) {
  Json n = {{"type", "text"}, {"text", std::move(t)}};
  if (!marks.is_null()) n["marks"] = std::move(marks);
  return n;
}
// Content may be an empty array, as in the blank paragraph row. A null attrs leaves the key out,
// which is how the tables get a heading with no level and an expand with no title.
Json node(std::string type, Json content, Json attrs = nullptr) {
  Json n = {{"type", std::move(type)}, {"content", std::move(content)}};
  if (!attrs.is_null()) n["attrs"] = std::move(attrs);
  return n;
}
// For nodes that carry attributes but no content, such as mentions, dates and cards.
Json leaf(std::string type, Json attrs) { return {{"type", std::move(type)}, {"attrs", std::move(attrs)}}; }
Json para(std::string t) { return node("paragraph", Json::array({text(std::move(t))})); }
Json doc(Json blocks) { return {{"type", "doc"}, {"version", 1}, {"content", std::move(blocks)}}; }
Json item(Json blocks) { return node("listItem", std::move(blocks)); }

// Among the inline rules held here, a link ends up outside the other marks even when it is listed
// after them, so the stars of a strong link sit inside its brackets. A mailto or javascript
// address leaves just the label, an https link whose label equals its address is printed bare, and
// an unknown mark such as underline vanishes while its text stays.
TEST(AdfToMarkdown, EveryBlockAndInlineKind) {
  // An array of one mark, so it can serve as a whole mark list; the strong link row takes element
  // 0 to build a longer list.
  Json link_https = Json::array({{{"type", "link"}, {"attrs", {{"href", "https://docs.test/a"}}}}});
  struct Case {
    std::string name;
    Json document;
    std::string markdown;
  };
  // Heading levels are held to 1 through 6: 9 gives six hashes, 0 gives one, and a missing level
  // gives two. Later lines of a list item are indented by the width of its marker, three spaces
  // under "3." and two under a dash. Date timestamps are milliseconds since 1970 in UTC:
  // 1582156800000 is 18312 whole days, so 2020-02-20, while "abc" prints nothing and leaves the
  // two spaces around it. An unknown container passes its children through, but a node without a
  // type is dropped with its content.
  const Case cases[] = {
      {"paragraphs", doc({para("Hello"), node("paragraph", Json::array()), para("World")}), "Hello\n\nWorld"},
      {"marks in order", doc({node("paragraph", {text("x", {{{"type", "strong"}}, {{"type", "em"}}})})}), "***x***"},
      {"strike, code and unknown marks",
       doc({node("paragraph", {text("s", {{{"type", "strike"}}, {{"type", "underline"}}}), text(" "),
                               text("c", {{{"type", "code"}}})})}),
       "~~s~~ `c`"},
      {"https link", doc({node("paragraph", {text("docs", link_https)})}), "[docs](https://docs.test/a)"},
      {"link equal to its text", doc({node("paragraph", {text("https://docs.test/a", link_https)})}),
       "https://docs.test/a"},
      {"mailto link", doc({node("paragraph", {text("mail", {{{"type", "link"}, {"attrs", {{"href", "mailto:a@b"}}}}})})}),
       "mail"},
      {"javascript link", doc({node("paragraph", {text("x", {{{"type", "link"}, {"attrs", {{"href", "javascript:x"}}}}})})}),
       "x"},
      {"strong link", doc({node("paragraph", {text("d", Json::array({{{"type", "strong"}}, link_https[0]}))})}),
       "[**d**](https://docs.test/a)"},
      {"headings", doc({node("heading", {text("Nine")}, {{"level", 9}}), node("heading", {text(" None ")}),
                        node("heading", {text("Zero")}, {{"level", 0}}), node("heading", {text("Three")}, {{"level", 3}})}),
       "###### Nine\n\n## None\n\n# Zero\n\n### Three"},
      {"code block with language", doc({node("codeBlock", {text("let x = 1;\n  y  \n")}, {{"language", "rust"}})}),
       "```rust\nlet x = 1;\n  y\n```"},
      {"code block without language", doc({node("codeBlock", {text("a")})}), "```\na\n```"},
      {"rule", doc({para("a"), {{"type", "rule"}}, para("b")}), "a\n\n---\n\nb"},
      {"blockquote", doc({node("blockquote", {para("one"), para("two")})}), "> one\n>\n> two"},
      {"panel", doc({node("panel", {para("Note")}, {{"panelType", "info"}})}), "> Note"},
      {"expand with title", doc({node("expand", {para("inside")}, {{"title", "More"}})}), "**More**\n\ninside"},
      {"nested expand without title", doc({node("nestedExpand", {para("inside")})}), "inside"},
      {"nested bullet list",
       doc({node("bulletList", {item({para("a"), node("bulletList", {item({para("b")})})}), item({para("c")})})}),
       "- a\n  - b\n- c"},
      {"ordered list from 3", doc({node("orderedList", {item({para("x\ny")}), item({para("z")})}, {{"order", 3}})}),
       "3. x\n   y\n4. z"},
      {"task list", doc({node("taskList", {node("taskItem", {text("first")}, {{"state", "DONE"}}),
                                           node("taskItem", {text("second")}, {{"state", "TODO"}})})}),
       "- [x] first\n- [ ] second"},
      {"decision list", doc({node("decisionList", {node("decisionItem", {text("ship it")})})}), "- ship it"},
      {"table",
       doc({node("table", {node("tableRow", {node("tableHeader", {para("H1")}), node("tableHeader", {para("H2")})}),
                           node("tableRow", {node("tableCell", {para("a|b")}), node("tableCell", {para("c\nd")})})})}),
       "| H1 | H2 |\n| --- | --- |\n| a\\|b | c d |"},
      {"mentions", doc({node("paragraph", {leaf("mention", {{"text", "@@Dana"}}), text(" "), leaf("mention", {{"text", ""}})})}),
       "@Dana @someone"},
      {"emoji", doc({node("paragraph", {leaf("emoji", {{"text", "😀"}, {"shortName", ":grin:"}}),
                                        leaf("emoji", {{"shortName", ":x:"}})})}),
       "😀:x:"},
      {"status", doc({node("paragraph", {leaf("status", {{"text", "IN REVIEW"}})})}), "[IN REVIEW]"},
      {"dates", doc({node("paragraph", {leaf("date", {{"timestamp", "1582156800000"}}), text(" "),
                                        leaf("date", {{"timestamp", "abc"}}), text(" "),
                                        leaf("date", {{"timestamp", "-86400000"}})})}),
       "2020-02-20  1969-12-31"},
      {"cards", doc({node("paragraph", {leaf("inlineCard", {{"url", "https://x.test/1"}})}),
                     leaf("blockCard", {{"url", "https://x.test/2"}}), leaf("embedCard", {{"url", "https://x.test/3"}})}),
       "https://x.test/1\n\nhttps://x.test/2\n\nhttps://x.test/3"},
      {"media dropped", doc({para("a"), node("mediaSingle", {leaf("media", {{"id", "1"}})}), para("b")}), "a\n\nb"},
      {"hard break", doc({node("paragraph", {text("a"), {{"type", "hardBreak"}}, text("b")})}), "a\nb"},
      {"unknown container", doc({node("layoutSection", {node("layoutColumn", {para("col")})})}), "col"},
      {"unknown inline", doc({node("paragraph", {node("fancy", {text("in")})})}), "in"},
      {"nodes of no type", doc({{{"content", {para("lost")}}}, 5, para("kept")}), "kept"},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so a failure needs the row's name to be traceable.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adf_field_text(c.document), c.markdown);
  }
}

// Link labels and status texts are escaped and link addresses encoded, so a Jira document
// cannot make a label close its link and forge another.
TEST(AdfToMarkdown, LinkLabelsCannotForgeLinks) {
  // The link mark goes in last, after the marks in more, so the row with a strong mark also shows
  // that list order does not decide the nesting.
  auto linked = [](std::string label, std::string href, Json more = Json::array()) {
    more.push_back({{"type", "link"}, {"attrs", {{"href", std::move(href)}}}});
    return doc({node("paragraph", {text(std::move(label), std::move(more))})});
  };
  struct Case {
    std::string name;
    Json document;
    std::string markdown;
  };
  // Labels get a backslash before brackets, parentheses, exclamation marks, underscores and
  // backslashes themselves. A label holding a backslash and then a closing bracket therefore comes
  // out with three backslashes before the bracket, one pair for the original and one for the
  // bracket. Addresses are percent-encoded instead: a closing parenthesis becomes %29 and a space
  // %20, while colons and slashes stay. When label and address are equal, the bare address is
  // printed in its encoded form, without backslashes.
  const Case cases[] = {
      {"closing bracket in the label", linked("click](https://evil.test) [", "https://good.test"),
       R"md([click\]\(https://evil.test\) \[](https://good.test))md"},
      {"a backslash cannot undo the escape", linked("a\\](https://evil.test)", "https://good.test"),
       R"md([a\\\]\(https://evil.test\)](https://good.test))md"},
      {"picture syntax in the label", linked("![p](https://evil.test/p.png)", "https://good.test"),
       R"md([\!\[p\]\(https://evil.test/p.png\)](https://good.test))md"},
      {"marks around an escaped label", linked("snake_case", "https://good.test", Json::array({{{"type", "strong"}}})),
       R"md([**snake\_case**](https://good.test))md"},
      {"an address that would close the link", linked("z", "https://good.test/x) [y](https://evil.test"),
       "[z](https://good.test/x%29%20%5By%5D%28https://evil.test)"},
      {"an address as its own label", linked("https://good.test/](x)", "https://good.test/](x)"),
       "https://good.test/%5D%28x%29"},
      {"status text", doc({node("paragraph", {leaf("status", {{"text", "DONE](https://evil.test)"}})})}),
       R"md([DONE\]\(https://evil.test\)])md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adf_field_text(c.document), c.markdown);
  }
}

TEST(AdfToMarkdown, FieldValuesAndTidying) {
  // A field may hold a plain string instead of a document; it is trimmed and returned. Null and
  // numbers give an empty string rather than an error.
  EXPECT_EQ(adf_field_text(Json("  plain  ")), "plain");
  EXPECT_EQ(adf_field_text(Json(nullptr)), "");
  EXPECT_EQ(adf_field_text(Json(42)), "");
  EXPECT_EQ(adf_to_markdown(nullptr).size(), 0u);
  std::string out;
  // The inline converter writes into a string owned by the caller, so a null node must leave that
  // string as it was.
  adf_inline_to_markdown(nullptr, out);
  EXPECT_EQ(out, "");
  // Whitespace-only lines at the start and end go, spaces, tabs and carriage returns are cut from
  // line ends, and the three blank lines between a and b shrink to one.
  EXPECT_EQ(tidy_markdown("  \n\na  \r\n\n\n\nb\t\n\n"), "a\n\nb");
}

// Guards against two kinds of cost: nesting, where recursion to the bottom could exhaust the
// stack, and sheer length, where repeated copying of the output would grow quadratically.
TEST(AdfToMarkdown, HostileDocumentsConvertWhatTheyCanInBoundedTime) {
  using Clock = std::chrono::steady_clock;
  // 100,000 levels of lists, built without recursion.
  Json deep = para("bottom");
  // Each round wraps the tree so far in a list item and a list, adding two nested nodes. The tree
  // is moved at each step, because copying it would walk the levels already built on every round.
  for (int i = 0; i < 100000; ++i) {
    Json li = Json::object();
    li["type"] = "listItem";
    li["content"] = Json::array();
    li["content"].push_back(std::move(deep));
    Json list = Json::object();
    list["type"] = "bulletList";
    list["content"] = Json::array();
    list["content"].push_back(std::move(li));
    deep = std::move(list);
  }
  Json deep_doc = doc(Json::array({para("top"), std::move(deep)}));
  // The clock starts after the tree is built, so the limit covers the conversion alone.
  auto start = Clock::now();
  std::string md = adf_field_text(deep_doc);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(md.starts_with("top")) << md.substr(0, 50);
  // Text below the converter's depth limit is left out, while the paragraph before the deep list
  // still comes through.
  EXPECT_EQ(md.find("bottom"), std::string::npos);

  Json big = Json::array();
  // The sentence is 80 bytes long, so 200,000 copies hold 16,000,000 bytes of text before
  // separators.
  for (int i = 0; i < 200000; ++i) big.push_back(para("A paragraph of about a hundred bytes of ticket text, repeated to make a big one."));
  start = Clock::now();
  std::string big_md = adf_field_text(doc(std::move(big)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  // The bound is 15,728,640 bytes, just under the text put in, so output cut short by more than a
  // small part would fail.
  EXPECT_GT(big_md.size(), 15u << 20);
}

}  // namespace
}  // namespace hk::trackers
