/*
 * Checks how a comment typed as Markdown-like text becomes a Jira document or Azure DevOps HTML,
 * and how it is then posted. The converter tests run without a server and compare serialized
 * output character by character. The posting test connects both kinds of account to an emulated
 * server, sends comments through post_comment and inspects the recorded method, headers and body.
 * It also shows that malformed ticket keys are turned away before a request is made.
 */
#include "trackers/comments.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "trackers/accounts.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;

// Comparing serialized text makes key order count: the expected strings put attrs before content
// in headings but after it in code blocks.
std::string adf(std::string_view text) { return to_compact(markdown_to_adf(text)); }

// Shorthands for the nodes the expected documents are made of.
const std::string kBreak = R"({"type":"hardBreak"})";
// Inserts the text without escaping it, so callers pass it already escaped for JSON, with a
// backslash before each double quote.
std::string txt(std::string_view t) { return R"({"type":"text","text":")" + std::string(t) + R"("})"; }
// Here inner is ready-made JSON, usually nodes joined by commas; an empty string gives a paragraph
// with an empty content array.
std::string para(std::string inner) { return R"({"type":"paragraph","content":[)" + inner + "]}"; }
std::string item(std::string inner) { return R"({"type":"listItem","content":[)" + para(inner) + "]}"; }
std::string doc(std::string inner) { return R"({"type":"doc","version":1,"content":[)" + inner + "]}"; }

// Both converters split the text into lines and blocks, but treat some details differently. Jira
// keeps a heading's level and a fence's language, while the HTML has only bold text and a bare pre
// element. Jira drops a leading checkbox from a list item and the HTML keeps it. An indented
// heading is a plain paragraph for Jira and a bold title in the HTML.
TEST(CommentConverters, LinesBecomeJiraBlocksAndAzureDevOpsElements) {
  struct Case {
    std::string text, jira, html;
  };
  // Inline marks such as double stars stay literal. A heading needs one to six hashes and then a
  // space, so "#tag" is plain text, though in Jira it still starts a new paragraph. An ordered
  // item needs digits, a dot and a space, which rules out "1)", "1.x" and "1.". A blank line or a
  // switch between bullets and numbers ends a list, but dash and star count as the same kind. A
  // fence left open runs to the end of the text, and carriage returns before newlines are dropped.
  const Case cases[] = {
      {"", doc(""), ""},
      {"Use **bold** and `code`", doc(para(txt("Use **bold** and `code`"))), "<div>Use **bold** and `code`</div>"},
      {"a < b & \"c\" 'd'", doc(para(txt(R"(a < b & \"c\" 'd')"))), "<div>a &lt; b &amp; &quot;c&quot; 'd'</div>"},
      // List items and headings are escaped like any other line.
      {"- a <b> & c\n* <i>x</i>",
       doc(R"({"type":"bulletList","content":[)" + item(txt("a <b> & c")) + "," + item(txt("<i>x</i>")) + "]}"),
       "<ul><li>a &lt;b&gt; &amp; c</li><li>&lt;i&gt;x&lt;/i&gt;</li></ul>"},
      {"1. <script>x</script> & y",
       doc(R"({"type":"orderedList","content":[)" + item(txt("<script>x</script> & y")) + "]}"),
       "<ol><li>&lt;script&gt;x&lt;/script&gt; &amp; y</li></ol>"},
      {"## Plan <b> & \"c\"",
       doc(R"({"type":"heading","attrs":{"level":2},"content":[)" + txt(R"(Plan <b> & \"c\")") + "]}"),
       "<div><b>Plan &lt;b&gt; &amp; &quot;c&quot;</b></div>"},
      {"## Plan\nFirst line\nsecond line\n- a\n- b\n1. x",
       doc(R"({"type":"heading","attrs":{"level":2},"content":[)" + txt("Plan") + "]}," +
           para(txt("First line") + "," + kBreak + "," + txt("second line")) + R"(,{"type":"bulletList","content":[)" +
           item(txt("a")) + "," + item(txt("b")) + R"(]},{"type":"orderedList","content":[)" + item(txt("x")) + "]}"),
       "<div><b>Plan</b></div><div>First line</div><div>second line</div><ul><li>a</li><li>b</li></ul><ol><li>x</li>"
       "</ol>"},
      {"#tag", doc(para(txt("#tag"))), "<div>#tag</div>"},
      {"text\n#tag", doc(para(txt("text")) + "," + para(txt("#tag"))), "<div>text</div><div>#tag</div>"},
      {"####### seven", doc(para(txt("####### seven"))), "<div>####### seven</div>"},
      {"   # Title", doc(para(txt("   # Title"))), "<div><b>Title</b></div>"},
      {"#\tTab", doc(para(txt("#\\tTab"))), "<div>#\tTab</div>"},
      {"- [ ] write tests\n- [x] done",
       doc(R"({"type":"bulletList","content":[)" + item(txt("write tests")) + "," + item(txt("done")) + "]}"),
       "<ul><li>[ ] write tests</li><li>[x] done</li></ul>"},
      {"- ", doc(R"({"type":"bulletList","content":[)" + item("") + "]}"), "<ul><li></li></ul>"},
      {"- a\n\n- b",
       doc(R"({"type":"bulletList","content":[)" + item(txt("a")) + R"(]},{"type":"bulletList","content":[)" +
           item(txt("b")) + "]}"),
       "<ul><li>a</li></ul><ul><li>b</li></ul>"},
      {"```json\nx\n```",
       doc(R"({"type":"codeBlock","content":[)" + txt("x") + R"(],"attrs":{"language":"json"}})"), "<pre>x\n</pre>"},
      {"```\na\n<b>", doc(R"({"type":"codeBlock","content":[)" + txt("a\\n<b>") + "]}"), "<pre>a\n&lt;b&gt;\n</pre>"},
      {"```\n\n\n```", doc(R"({"type":"codeBlock","content":[]})"), "<pre>\n\n</pre>"},
      {"## Plan\r\nline\r\n- a\r\n", doc(R"({"type":"heading","attrs":{"level":2},"content":[)" + txt("Plan") + "]}," +
                                         para(txt("line")) + R"(,{"type":"bulletList","content":[)" + item(txt("a")) +
                                         "]}"),
       "<div><b>Plan</b></div><div>line</div><ul><li>a</li></ul>"},
      {"1) x\n1.x\n1.", doc(para(txt("1) x") + "," + kBreak + "," + txt("1.x") + "," + kBreak + "," + txt("1."))),
       "<div>1) x</div><div>1.x</div><div>1.</div>"},
      {"- a\n1. b\n* c",
       doc(R"({"type":"bulletList","content":[)" + item(txt("a")) + R"(]},{"type":"orderedList","content":[)" +
           item(txt("b")) + R"(]},{"type":"bulletList","content":[)" + item(txt("c")) + "]}"),
       "<ul><li>a</li></ul><ol><li>b</li></ol><ul><li>c</li></ul>"},
  };
  for (const Case& c : cases) {
    // The input text doubles as the row's label.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(adf(c.text), c.jira);
    EXPECT_EQ(markdown_to_ado_html(c.text), c.html);
  }
}

TEST(CommentConverters, ListItemsAndTextNodes) {
  // The first half of the pair says whether the item is ordered. Checkboxes are stripped
  // repeatedly, so three in a row leave just the x.
  EXPECT_EQ(parse_list_item("  * [ ] [ ] [x] x"), (std::pair{false, std::string("x")}));
  // Trailing spaces are kept as part of the item.
  EXPECT_EQ(parse_list_item("12. twelve "), (std::pair{true, std::string("twelve ")}));
  EXPECT_EQ(parse_list_item("-x"), std::nullopt);
  // Each newline becomes one hardBreak and an empty line adds no text node, so "a", two newlines,
  // "b" and a newline give a, break, break, b, break.
  EXPECT_EQ(to_compact(adf_text_nodes("a\n\nb\n")), "[" + txt("a") + "," + kBreak + "," + kBreak + "," + txt("b") +
                                                        "," + kBreak + "]");
  EXPECT_EQ(to_compact(adf_text_nodes("")), "[]");
  // An entity already in the text is escaped again, so it shows as typed. Single quotes are left
  // alone.
  EXPECT_EQ(escape_html("&lt;\"'"), "&amp;lt;&quot;'");
}

TEST(PostComment, SendsTheDocumentToJiraAndThePatchToAzureDevOps) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  // The account id takes the organisation from the end of this address, giving ado:acme.
  ASSERT_TRUE(tracker_connect("ado", "https://dev.azure.com/acme", "", "ado-token-12"));
  w.emu.on("POST", "/rest/api/3/issue/ALP-7/comment", {201, R"({"id": "1"})"});
  w.emu.on("PATCH", "/acme/_apis/wit/workitems/42?api-version=7.1", {200, R"({"id": 42})"});
  // Drops the requests made while connecting, so the counts below cover comments only.
  w.emu.clear_requests();
  auto jira = tracker_client("jira:acme.atlassian.net").value();
  // The lower-case key must reach the server as ALP-7, the spelling of the registered path.
  ASSERT_TRUE(post_comment(jira, "alp-7", "# Hi\n- a"));
  auto sent = w.emu.requests_to("/rest/api/3/issue/ALP-7/comment");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("authorization"), hk::testing::basic_auth("dana@acme.test", "jira-token-1"));
  EXPECT_EQ(sent[0].body, R"({"body":)" + adf("# Hi\n- a") + "}");
  // Empty text is still posted, as a document with no content, rather than refused.
  ASSERT_TRUE(post_comment(jira, "ALP-7", ""));
  EXPECT_EQ(w.emu.requests_to("/rest/api/3/issue/ALP-7/comment").back().body,
            R"({"body":{"type":"doc","version":1,"content":[]}})");

  auto ado = tracker_client("ado:acme").value();
  // The AB# prefix is removed and the number 42 goes into the path.
  ASSERT_TRUE(post_comment(ado, "AB#42", "a < b"));
  auto patch = w.emu.requests_to("/acme/_apis/wit/workitems/42");
  ASSERT_EQ(patch.size(), 1u);
  // Azure DevOps takes a comment as a JSON Patch that adds to the work item's System.History
  // field, so the body is an array of operations.
  EXPECT_EQ(patch[0].body, R"([{"op":"add","path":"/fields/System.History","value":"<div>a &lt; b</div>"}])");
  ASSERT_TRUE(post_comment(ado, "42", ""));
  EXPECT_EQ(w.emu.requests_to("/acme/_apis/wit/workitems/42").back().body,
            R"([{"op":"add","path":"/fields/System.History","value":""}])");

  // Emptying the log here lets the check after both bad keys prove that neither reached the
  // server.
  w.emu.clear_requests();
  auto bad = post_comment(ado, "ALP-7", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().detail, "ALP-7 is not a work item");
  // Placed in the path unchecked, this key would climb out of the issue resource, so it must fail
  // the key format check.
  auto bad_jira = post_comment(jira, "../../x", "x");
  ASSERT_FALSE(bad_jira);
  EXPECT_EQ(bad_jira.error().detail, "../../x is not a Jira key");
  EXPECT_TRUE(w.emu.requests().empty());

  w.emu.on("POST", "/rest/api/3/issue/ALP-7/comment", {500, R"({"errorMessages": ["down"]})"});
  auto refused = post_comment(jira, "ALP-7", "x");
  ASSERT_FALSE(refused);
  // The server's HTTP status is passed on as the error code, so callers can tell a refusal from a
  // malformed key.
  EXPECT_EQ(refused.error().code, 500);
}

}  // namespace
}  // namespace hk::trackers
