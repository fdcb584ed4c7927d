/*
 * Checks how JSON text is parsed, searched, written and read into records. Two parsers face the
 * same bad texts: parse_json refuses a value nested too deep and names its position, while
 * parse_json_pruned puts null there and reads on. Texts at and past the depth limit come from
 * nested and nested_objects. Parsed values are mostly compared through to_compact, which shows key
 * order and repeated keys that a lookup would not.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include "core/json_pruned.h"
#include "core/json_record.h"

namespace hk {
namespace {

struct Item {
  std::string title;
  std::optional<std::string> alias;
  std::vector<Item> items;
};

constexpr auto json_record(std::type_identity<Item>) {
  return record("Item", field("title", &Item::title), field("alias", &Item::alias), field("items", &Item::items));
}

// Returns the error text, or nothing on success. The item is assigned after the whole read has
// succeeded, so a failed read leaves the caller's object as it was.
std::optional<std::string> read_json(const Json& v, Item& out) {
  auto read = read_record<Item>(v);
  if (!read) return read.error();
  out = std::move(*read);
  return std::nullopt;
}

TEST(ParseJson, KeepsKeyOrderAndRepeatedKeys) {
  auto parsed = parse_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(to_compact(*parsed), R"({"b":1,"a":2,"b":3})");
  EXPECT_EQ(count_members(*parsed, "b"), 2u);
  // A lookup stops at the first of the repeated keys, so it finds 1 and not the later 3.
  EXPECT_EQ(find_member(*parsed, "b")->get<int>(), 1);
}

TEST(ParseJson, RefusesAnythingButOneValue) {
  // A NUL byte ends no text: what follows it is read (and refused) like any other byte.
  const std::string texts[] = {"",     "   ", "{} {}", "{\"a\":1,}", "[1,2", "nul", std::string("{}\0junk", 7),
                               std::string("1\0\4\4", 4), std::string("[\"a\0\"]", 6), std::string("\0", 1)};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find("line"), std::string::npos) << parsed.error();
    EXPECT_FALSE(parse_json_pruned(text));
  }
}

// Brackets alone, with nothing between them: nested(3) is "[[[]]]", so the bracket that opens
// level n stands in column n.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// Each level opens with the five characters {"a": and so level n begins in column 5 * (n - 1) + 1.
// nested_objects(2) is {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  return text + std::string(depth, '}');
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimitAtItsPosition) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> error;
  };
  // The reported column is that of the bracket opening level 129. For objects this is 128 * 5 + 1
  // = 641. In the string case 11 characters come first and the outer array is already level 1, so
  // the 128th inner bracket is the one too many, at 11 + 128 = 139. On the later line the outer
  // object counts as a level too, and columns start again at 1.
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth), std::nullopt},
      {"objects at the limit", nested_objects(kMaxJsonDepth), std::nullopt},
      {"arrays one level deeper", nested(kMaxJsonDepth + 1), "recursion limit exceeded at line 1 column 129"},
      {"objects one level deeper", nested_objects(kMaxJsonDepth + 1), "recursion limit exceeded at line 1 column 641"},
      {"a bracket inside a string does not count", "[\"[[[\\\"[\", " + nested(kMaxJsonDepth) + "]",
       "recursion limit exceeded at line 1 column 139"},
      {"on a later line", "{\"menu\":\n" + nested(200000), "recursion limit exceeded at line 2 column 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_json(c.text);
    if (!c.error) {
      ASSERT_TRUE(parsed) << parsed.error();
      // The value is usable all the way down: copied, written and compared.
      Json copy = *parsed;
      EXPECT_EQ(to_compact(copy), c.text);
      continue;
    }
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), *c.error);
  }
}

// The pruning reader keeps what lies within the limit, holds null where a deeper value
// opened, reads on after it, and still refuses bad JSON.
TEST(ParseJsonPruned, KeepsNullWhereAValueNestsTooDeepAndReadsOn) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // compact JSON, or "error"
  };
  const std::string deep = nested(200000);
  // An enclosing array or object uses up one level, so the wanted texts keep kMaxJsonDepth - 1
  // levels inside it and have null in the next. The bad case overwrites the first closing bracket
  // with an x, and the unclosed one keeps all the opening brackets but just five of the closing
  // ones. Both faults lie around the pruned part, which shows that skipped text is still checked.
  const Case cases[] = {
      {"at the limit, whole", nested(kMaxJsonDepth), nested(kMaxJsonDepth)},
      {"arrays one level deeper", nested(kMaxJsonDepth + 1),
       std::string(kMaxJsonDepth, '[') + "null" + std::string(kMaxJsonDepth, ']')},
      {"objects far deeper, with the members after it",
       "{\"a\":" + nested_objects(kMaxJsonDepth + 50) + ",\"b\":{\"c\":[1,\"x\"]},\"b\":2}",
       "{\"a\":" + nested_objects(kMaxJsonDepth - 1).replace(nested_objects(kMaxJsonDepth - 1).find('1'), 1, "null") +
           ",\"b\":{\"c\":[1,\"x\"]},\"b\":2}"},
      {"200,000 levels between two elements", "[\"before\"," + deep + ",\"after\"]",
       "[\"before\"," + std::string(kMaxJsonDepth - 1, '[') + "null" + std::string(kMaxJsonDepth - 1, ']') +
           ",\"after\"]"},
      {"bad JSON inside the pruned part", "[" + nested(kMaxJsonDepth + 5).replace(kMaxJsonDepth + 5, 1, "x") + "]",
       "error"},
      {"unclosed", "[" + nested(kMaxJsonDepth + 5).substr(0, kMaxJsonDepth + 10), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_json_pruned(c.text);
    if (c.want == "error") {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    Json copy = *parsed;
    EXPECT_EQ(to_compact(copy), c.want);
  }
}

TEST(JsonAt, FollowsObjectMembersOnly) {
  // The key "a" comes twice and the search enters the first, so /a/b is "x" and not "second".
  const Json doc = parse_json(R"({"a":{"b":"x","c/d":"slash","e~f":"tilde","list":[1]},"a":{"b":"second"},"s":"top"})").value();
  struct Case {
    const char* pointer;
    std::optional<Json> found;
  };
  // In a pointer ~1 stands for a slash and ~0 for a tilde inside a key. The path /a/b/ ends in an
  // empty key, which is looked up in the string "x" and finds nothing; /a/list/0 fails because
  // arrays are not entered.
  const Case cases[] = {
      {"/a/b", Json("x")},        {"/a/c~1d", Json("slash")}, {"/a/e~0f", Json("tilde")},
      {"/s", Json("top")},        {"/a/missing", std::nullopt}, {"/s/more", std::nullopt},
      {"/a/list/0", std::nullopt}, {"/a/b/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    const Json* at = json_at(doc, c.pointer);
    ASSERT_EQ(at != nullptr, c.found.has_value());
    if (at) EXPECT_EQ(*at, *c.found);
  }
  // The empty pointer gives the document itself, compared here by address: the result points into
  // the document and must not outlive it.
  EXPECT_EQ(json_at(doc, ""), &doc);
}

TEST(PrettyJson, UsesTwoSpacesAndReplacesBrokenUtf8) {
  Json j = Json::object();
  j["a"] = Json::array({1});
  j["s"] = std::string("bad \xff byte");
  EXPECT_EQ(to_pretty(j), "{\n  \"a\": [\n    1\n  ],\n  \"s\": \"bad \xEF\xBF\xBD byte\"\n}");
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(CompactJson, WritesReadyTextWhereverItSits) {
  const std::string piece = R"({"id":"a","n":[1,2]})";
  Json envelope = Json::object();
  envelope["ok"] = true;
  // Ready text is copied into the output as it stands, neither parsed nor escaped, so whoever
  // wraps it must supply valid JSON.
  envelope["value"] = raw_json(bytes(piece));
  // The ordinary object beside the ready text still gets its key escaped and its broken byte
  // replaced by U+FFFD.
  envelope["list"] = Json::array({raw_json(bytes("7")), Json{{"k\"ey", std::string("x\xff")}}});
  EXPECT_EQ(to_compact(envelope),
            std::string(R"({"ok":true,"value":{"id":"a","n":[1,2]},"list":[7,{"k\"ey":"x)") + "\xEF\xBF\xBD" + R"("}]})");
  EXPECT_EQ(to_compact(raw_json(bytes(piece))), piece);
  ASSERT_NE(raw_json_text(envelope["value"]), nullptr);
  // Binary data that is not marked as ready text is not taken for it.
  EXPECT_EQ(raw_json_text(Json::binary(bytes("1"))), nullptr);
  EXPECT_EQ(raw_json_text(Json("1")), nullptr);
}

TEST(RecordReader, ReportsTheFirstProblemWithSerdeTexts) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {R"({})", std::nullopt},
      {R"({"title":"x","unknown":1,"unknown":2})", std::nullopt},  // unknown keys may repeat
      {R"({"title":"x","title":"y"})", "duplicate field `title`"},
      {R"({"title":null})", "invalid type: null, expected a string"},
      {R"({"alias":null})", std::nullopt},
      {R"({"alias":5})", "invalid type: integer `5`, expected a string"},
      {R"({"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"items":[{"items":[{"items":[{"title":false}]}]}]})", "invalid type: boolean `false`, expected a string"},
      {R"([])", "invalid type: sequence, expected struct Item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh item for each text keeps members read in one case out of the next.
    Item item;
    EXPECT_EQ(read_json(*parse_json(c.text), item), c.want);
  }
}

TEST(ReadJson, UnsignedIntegersRejectFractionsNegativesAndOverflow) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"0", true}, {"4294967295", true}, {"-1", false}, {"1.5", false}, {"4294967296", false}, {"\"7\"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t n = 0;
    // The name is qualified because the overload for Item in this unnamed namespace hides hk's own
    // ones from plain lookup. 4294967295 is the largest value that fits; one more must fail and
    // not wrap to 0.
    EXPECT_EQ(!hk::read_json(*parse_json(c.text), n).has_value(), c.ok);
  }
}

}  // namespace
}  // namespace hk
