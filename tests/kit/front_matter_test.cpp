/*
 * Runs read_front_matter and kit_description over tables of literal texts and compares each result
 * whole. The first table fixes which texts count as front matter and how their values are unquoted
 * and joined. The second passes the parsed pairs and the raw text together, because the
 * description falls back to the body when the key gives nothing.
 */
#include "kit/front_matter.h"

#include <gtest/gtest.h>

namespace hk::kit {
namespace {

struct FrontCase {
  const char* what;
  std::string text;
  FrontMatter want;
};

TEST(FrontMatter, ReadsEveryForm) {
  // In the double quotes case \" loses its backslash, while \n stays as two characters. An opener
  // must be exactly three hyphens at the very start: a byte order mark or a trailing space before
  // the line end gives no keys.
  const std::vector<FrontCase> cases = {
      {"plain keys", "---\nname: pdf\ndescription: Reads PDFs\n---\nbody", {{"name", "pdf"}, {"description", "Reads PDFs"}}},
      {"folded block", "---\ndescription: >\n  Reads the logs and\n  fixes them\n---\n",
       {{"description", "Reads the logs and fixes them"}}},
      {"literal block markers", "---\na: |\n  one\nb: >-\n  two\nc: |+\n\td\n---\n", {{"a", "one"}, {"b", "two"}, {"c", "d"}}},
      {"single quotes", "---\nname: 'it''s'\n---\n", {{"name", "it's"}}},
      {"double quotes", "---\nname: \"say \\\"hi\\\" \\n\"\n---\n", {{"name", "say \"hi\" \\n"}}},
      {"one quote alone", "---\nname: '\n---\n", {{"name", "'"}}},
      {"crlf", "---\r\nname: pdf\r\ndescription: >\r\n  a\r\n  b\r\n---\r\n", {{"name", "pdf"}, {"description", "a b"}}},
      {"bom", "\xEF\xBB\xBF---\nname: pdf\n---\n", {}},
      {"trailing space on opener", "--- \nname: pdf\n---\n", {}},
      {"unterminated", "---\nname: pdf\nhint: x", {{"name", "pdf"}, {"hint", "x"}}},
      {"empty line ends a value", "---\ndescription: >\n  one\n\n  two\nname: n\n---\n", {{"description", "one"}, {"name", "n"}}},
      {"last value wins", "---\nname: a\nname: b\n---\n", {{"name", "b"}}},
      {"line without colon is ignored", "---\njust words\nname: a\n---\n", {{"name", "a"}}},
      {"continuation without key", "---\n  floating\nname: a\n---\n", {{"name", "a"}}},
      {"colon in value", "---\nurl: http://x:1\n---\n", {{"url", "http://x:1"}}},
      {"no block", "# Title\nname: a\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_front_matter(c.text), c.want);
  }
}

struct DescCase {
  const char* what;
  std::string text;
  std::string want;
};

TEST(FrontMatter, DescriptionFromKeyOrBody) {
  // 250 letters come back as 199 plus one ellipsis character, so the cut text is 200 characters
  // long.
  const std::string long_desc(250, 'd');
  // The opener with a trailing space yields no keys, yet its block is still skipped as far as the
  // closer, so "After" is the first body line.
  const std::vector<DescCase> cases = {
      {"key", "---\ndescription: '  Reads PDFs '\n---\n# Title\n", "Reads PDFs"},
      {"blank key falls back to body", "---\ndescription: ''\n---\n\n## Body title\n", "Body title"},
      {"heading without front matter", "\n\n## Release notes\ntext", "Release notes"},
      {"opener with trailing space still skips to the closer", "--- \nname: x\n---\nAfter", "After"},
      {"unterminated block has no body", "---\nname: x\nmore", ""},
      {"hashes only", "#\n###\n", ""},
      {"long key is cut", "---\ndescription: " + long_desc + "\n---\n", std::string(199, 'd') + "\u2026"},
      {"crlf body", "---\r\nname: x\r\n---\r\n# Hello\r\n", "Hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kit_description(read_front_matter(c.text), c.text), c.want);
  }
}

}  // namespace
}  // namespace hk::kit
