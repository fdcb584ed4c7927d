/*
 * Feeds HTML strings to html_to_markdown and label text to label_key, and compares the string that
 * comes back with an exact expectation. Two tables pin the conversion rules and the escaping of
 * labels, alt texts and addresses. The last test measures time and output size on very large and
 * deeply nested input. The tests share no state, and a row depends on nothing but its own input.
 */
#include "trackers/html_markdown.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hk::trackers {
namespace {

TEST(HtmlToMarkdown, EveryKnownTagEntityAndCleanUp) {
  struct Case {
    std::string html, markdown;
  };
  // Several rows pin a limit rather than a plain mapping. Links to /rel or mailto: lose the
  // address but keep their text. A nested ordered list counts by itself, so after inner items 1
  // and 2 the outer list goes on with 2. An unclosed comment swallows the rest, while an unclosed
  // tag such as "a <b" stays as text. An entity that cannot be decoded also stays as written:
  // 1114112 is 0x110000, one past the last Unicode code point, and D800 is a surrogate.
  const Case cases[] = {
      {"", ""},
      {"<p>Hello&nbsp;<b>world</b></p><p>Second</p>", "Hello **world**\n\nSecond"},
      {"<div>one\n   two</div>", "one two"},
      {"<h2>Steps</h2><ol><li>Open</li><li>Save</li></ol>", "## Steps\n\n1. Open\n2. Save"},
      {"<h1>A</h1><h6>F</h6>", "# A\n\n###### F"},
      {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "- a\n  - b\n- c"},
      {"<ol><li>a<ol><li>b</li><li>c</li></ol></li><li>d</li></ol>", "1. a\n  1. b\n  2. c\n2. d"},
      {"<li>x</li>", "- x"},
      {"<a href=\"https://x.test/d\">Docs</a>", "[Docs](https://x.test/d)"},
      {"<a href='https://x.test/d'>https://x.test/d</a>", "https://x.test/d"},
      {"<a href=/rel>text</a>", "text"},
      {"<a href=mailto:a@b.test>mail</a>", "mail"},
      {"a<a href=https://x.test></a>b", "ab"},
      {"<a data-href=https://x.test>t</a>", "t"},
      {"<a HREF = \"https://x.test/?a=1&amp;b=2\">q</a>", "[q](https://x.test/?a=1&b=2)"},
      {"<img src=x.png alt=Diagram>", "[image: Diagram]"},
      {"<img src=x.png alt=\"  Diagram  \">", "[image: Diagram]"},
      {"<img src=x.png>", ""},
      {"<b>a</b> <b>b</b>", "**a b**"},
      {"<b></b>", ""},
      {"<i>it</i> <em>em</em> <s>s</s><del>d</del><strike>k</strike>", "*it* *em* ~~s~~~~d~~~~k~~"},
      {"use <code>x()</code> now", "use `x()` now"},
      {"<pre>  a\n  b</pre>", "```\n  a\n  b\n```"},
      {"<pre><code>x  y</code></pre>", "```\nx  y\n```"},
      {"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>", "| A | B |\n| 1 | 2 |"},
      {"<blockquote>Quote</blockquote>", "> Quote"},
      {"a<hr>b", "a\n\n---\n\nb"},
      {"a<br>b<br/>c", "a\nb\nc"},
      {"<script>x()</script>Text", "Text"},
      {"<style>p{}</style>", ""},
      {"<script><b>x</b><script/></script>y", "y"},
      {"<!-- note -->Text", "Text"},
      {"a<!-- never closed <b>x</b>", "a"},
      {"a <b", "a <b"},
      {"&lt;b&gt;", "<b>"},
      {"&foo; &amp", "&foo; &amp"},
      {"&#x41;&#66;&#X43;&#+68;", "ABCD"},
      {"&#xD800;&#1114112;", "&#xD800;&#1114112;"},
      {"&bull;&ndash;&mdash;&lsquo;&rsquo;&ldquo;&rdquo;&hellip;&apos;&#39;&quot;",
       "\u2022\u2013\u2014\u2018\u2019\u201c\u201d\u2026''\""},
      {"&verylongname;", "&verylongname;"},
      {"<P>Upper</P><SPAN>kept</SPAN>", "Upper\n\nkept"},
      {"<p>a</p><br><br><br><p>b</p>", "a\n\nb"},
      {"  <div>  x  </div>  ", "x"},
      {"<section>a</section><article>b</article><header>c</header><footer>d</footer>", "a\nb\nc\nd"},
      {"x\u00a0\u2003y", "x y"},
      {"<!DOCTYPE html><unknown-tag>t</unknown-tag>", "t"},
  };
  for (const Case& c : cases) {
    // The one check below serves the whole table, so a failure needs the input in its message to
    // show which row broke.
    SCOPED_TRACE(c.html);
    EXPECT_EQ(html_to_markdown(c.html), c.markdown);
  }
}

// Alt texts and link labels are escaped and link addresses encoded, so ticket HTML cannot
// make a picture's alt text or a link's label close its brackets and forge a link of its own.
TEST(HtmlToMarkdown, AltTextsAndLinkLabelsCannotForgeLinks) {
  struct Case {
    std::string html, markdown;
  };
  // A backslash in the input has to be escaped too: "a\]" becomes "a\\\]", because otherwise the
  // input's own backslash would pair with the added one and leave the bracket live. Markers made
  // from tags, such as the ** of a bold run, stay unescaped while the underscore inside the text
  // is escaped. Addresses use percent codes instead, so ")" becomes %29. The mailto row shows that
  // the text of a dropped link is escaped as well.
  const Case cases[] = {
      {R"md(<img alt="x](https://evil.test)[y">)md", R"md([image: x\]\(https://evil.test\)\[y])md"},
      {R"md(<img alt="![p](https://evil.test/p.png)">)md", R"md([image: \!\[p\]\(https://evil.test/p.png\)])md"},
      {R"md(<img alt="a\](https://evil.test)">)md", R"md([image: a\\\]\(https://evil.test\)])md"},
      {R"md(<a href="https://good.test">click](https://evil.test) [</a>)md",
       R"md([click\]\(https://evil.test\) \[](https://good.test))md"},
      {R"md(<a href="https://good.test">a\</a>)md", R"md([a\\](https://good.test))md"},
      {R"md(<a href="https://good.test"><b>bold_name</b> `c`</a>)md", R"md([**bold\_name** \`c\`](https://good.test))md"},
      {R"md(<a href="https://good.test/x) [y](https://evil.test">z</a>)md",
       "[z](https://good.test/x%29%20%5By%5D%28https://evil.test)"},
      {R"md(<a href="https://good.test/a_b">https://good.test/a_b</a>)md", "https://good.test/a_b"},
      {R"md(<a href="https://good.test/](https://evil.test)">https://good.test/](https://evil.test)</a>)md",
       "https://good.test/%5D%28https://evil.test%29"},
      {R"md(<a href="mailto:a@b.test">[x](https://evil.test)</a>)md", R"md(\[x\]\(https://evil.test\))md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(html_to_markdown(c.html), c.markdown);
  }
}

// Heading marks, emphasis, a closing colon, underscores, outer spaces and letter case must not
// matter, alone or combined, so that differently styled labels give one key.
TEST(HtmlToMarkdown, LabelKeys) {
  EXPECT_EQ(label_key("### Acceptance Criteria"), "acceptance criteria");
  EXPECT_EQ(label_key("**acceptance_criteria:**"), "acceptance criteria");
  EXPECT_EQ(label_key("## **Acceptance_Criteria:**"), "acceptance criteria");
  EXPECT_EQ(label_key(" AC: "), "ac");
}

TEST(HtmlToMarkdown, HostileInputStaysLinear) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    std::string name, html;
  };
  std::string deep_lists, unclosed, deep_links, big;
  // Nothing is closed here, so all 100,000 levels are still open when the input ends.
  for (int i = 0; i < 100000; ++i) deep_lists += "<ul><li>x";
  for (int i = 0; i < 100000; ++i) unclosed += "<div><b><a href=https://x.test>";
  // The links are opened in this loop and closed in the next, so all of them are open at the same
  // time.
  for (int i = 0; i < 100000; ++i) deep_links += "<a href=https://x.test/>t";
  for (int i = 0; i < 100000; ++i) deep_links += "</a>";
  while (big.size() < 20u << 20) big += "<p>Some <b>bold</b> text &amp; more text with a <a href=https://x.test>link</a></p>\n";
  // The last two entries have no nesting: one is a quoted attribute that runs to the end of the
  // input, the other a run of entity starts that lead nowhere. Both would be slow if each position
  // caused a fresh scan to the end.
  const Case cases[] = {{"100,000 nested lists", deep_lists},
                        {"100,000 unclosed tags", unclosed},
                        {"100,000 nested links", deep_links},
                        {"20 MB description", big},
                        {"one unclosed tag of 1 MB", "<a href=\"" + std::string(1 << 20, 'x')},
                        {"1 MB of ampersands", std::string(1 << 20, '&')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = Clock::now();
    std::string md = html_to_markdown(c.html);
    // The limit is wide enough for a slow machine; it is there to catch time that grows with the
    // square of the input.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    // Nesting adds at most its capped indentation (200 spaces) to a line.
    EXPECT_LT(md.size(), c.html.size() * 25 + 1000);
  }
  std::string nested = html_to_markdown(deep_lists);
  EXPECT_TRUE(nested.starts_with("- x\n  - x\n    - x"));
  // A single level of the nested-link pattern, with its expected text, since the loop above checks
  // only time and size.
  EXPECT_EQ(html_to_markdown("<a href=https://x.test/>t" + std::string("</a>")), "[t](https://x.test/)");
}

}  // namespace
}  // namespace hk::trackers
