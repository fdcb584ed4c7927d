/*
 * Takes records from struct to Json tree with write_record and back with read_record, and checks
 * the compact text, the rebuilt value or the exact error string. Sample types describe their
 * members in json_record overloads: Point is positional, Shape holds lists of itself, and Strict
 * turns unknown keys away. Faulty input goes through parsed() first, so its errors come from the
 * record reader and not from the parser. The depth tests build their trees in memory instead,
 * because the text parser has a nesting limit of its own.
 */
#include "core/json_record.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

enum class Color { Red, Green, Blue };
// The order here shows in messages: an unknown colour is answered with "expected one of `red`,
// `green`, `blue`".
constexpr auto kColors = enum_names<Color>({{Color::Red, "red"}, {Color::Green, "green"}, {Color::Blue, "blue"}});

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// As a tuple record a Point is an array in field order, so {1, -2} is written as [1,-2]. Swapping
// the two fields would swap the coordinates in stored data without any error.
constexpr auto json_record(std::type_identity<Point>) {
  return tuple_record("Point", field("x", &Point::x), field("y", &Point::y));
}

struct Shape {
  std::string name;
  std::uint32_t sides = 4;
  std::optional<std::string> label;
  std::optional<std::string> note;
  std::vector<Point> points;
  // A vector of the type still being defined is allowed as long as Shape is complete before the
  // vector's members are used.
  std::vector<Shape> parts;
  std::map<std::string, Point> pins;
  Color color = Color::Red;
  bool operator==(const Shape&) const = default;
};

// Field order is output order. An absent label is written as null and empty points as [], while
// omit_absent drops the key of an absent note or of empty parts. Of these fields just name is
// required; the others keep their defaults when missing.
constexpr auto json_record(std::type_identity<Shape>) {
  return record("Shape", field("name", &Shape::name).required(), field("sides", &Shape::sides),
                field("label", &Shape::label), field("note", &Shape::note).omit_absent(),
                field("points", &Shape::points), field("parts", &Shape::parts).omit_absent(),
                field("pins", &Shape::pins), field("color", &Shape::color).with(kColors));
}

struct Strict {
  std::string id;
  bool on = false;
};

constexpr auto json_record(std::type_identity<Strict>) {
  return record("Strict", field("id", &Strict::id), field("on", &Strict::on)).refuse_unknown();
}

Shape shape(std::string name, Color color = Color::Red) {
  Shape s;
  s.name = std::move(name);
  s.color = color;
  return s;
}

// A text that does not parse marks the test as failed but lets it go on with a null value. The
// error() call is reached just when the check fails, which matters because a successful result has
// no error to read.
Json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << value.error();
  return value ? std::move(*value) : Json();
}

TEST(JsonRecord, WritesDeclaredOrderWithNullOrNothingForAbsentValues) {
  Shape s;
  s.name = "box";
  EXPECT_EQ(to_compact(write_record(s)),
            R"({"name":"box","sides":4,"label":null,"points":[],"pins":{},"color":"red"})");
  s.label = "L";
  s.note = "N";
  s.points = {{1, -2}};
  // The lid shows the omission rules again inside a list: its note and parts have no key, though
  // its label is null.
  s.parts.push_back(shape("lid", Color::Blue));
  s.pins["a"] = {3, 4};
  EXPECT_EQ(to_compact(write_record(s)),
            R"({"name":"box","sides":4,"label":"L","note":"N","points":[[1,-2]],)"
            R"("parts":[{"name":"lid","sides":4,"label":null,"points":[],"pins":{},"color":"blue"}],)"
            R"("pins":{"a":[3,4]},"color":"red"})");
}

TEST(JsonRecord, ReadsBackWhatItWrites) {
  Shape s = shape("box", Color::Blue);
  s.sides = 7;
  s.label = "L";
  s.note = "N";
  s.points = {{1, 2}, {-3, 4}};
  s.parts.push_back(shape("lid", Color::Green));
  s.pins["b"] = {5, 6};
  auto back = read_record<Shape>(write_record(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  // A list of records goes through the same two calls as a single one, without a json_record of
  // its own.
  auto list = read_record<std::vector<Shape>>(write_record(std::vector<Shape>{s, s}));
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 2u);
}

TEST(JsonRecord, MissingKeysKeepTheDefaultsAndUnknownKeysMayRepeat) {
  // The repeated "future" key has values of different types and still raises no error, since
  // duplicates are refused for known fields. A null label reads as absent, so the result equals a
  // fresh shape.
  auto s = read_record<Shape>(parsed(R"({"name":"n","future":1,"future":[2],"label":null})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, shape("n"));
  EXPECT_EQ(s->sides, 4u);
}

TEST(JsonRecord, RefusesBadInputWithSerdeTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Number cases sit past the range of their type: 4294967296 is 2^32, one more than a u32 holds,
  // and 3000000000 is above the i32 maximum of 2147483647. A fraction is a wrong type, whereas a
  // negative number for a u32 is a wrong value.
  const Case cases[] = {
      {R"([])", "invalid type: sequence, expected struct Shape"},
      {R"({})", "missing field `name`"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"a","sides":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","sides":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","sides":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"name":"a","label":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","points":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","points":[{}]})", "invalid type: map, expected tuple struct Point"},
      {R"({"name":"a","points":[[1]]})", "invalid length 1, expected tuple struct Point with 2 elements"},
      {R"({"name":"a","points":[[1,3000000000]]})", "invalid value: integer `3000000000`, expected i32"},
      {R"({"name":"a","points":[[1,-3000000000]]})", "invalid value: integer `-3000000000`, expected i32"},
      {R"({"name":"a","pins":[]})", "invalid type: sequence, expected a map"},
      {R"({"name":"a","color":"pink"})", "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {R"({"name":"a","color":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"name":"a","parts":[{"name":"b","parts":[{}]}]})", "missing field `name`"},
      // The first fault in the document wins, as serde reads members in order.
      {R"({"sides":"x","name":7})", "invalid type: string \"x\", expected u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = read_record<Shape>(parsed(c.text));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.error);
  }
}

TEST(JsonRecord, RefusedUnknownKeysNameTheKnownOnes) {
  EXPECT_TRUE(read_record<Strict>(parsed(R"({"id":"a","on":true})")));
  auto s = read_record<Strict>(parsed(R"({"id":"a","of":true})"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "unknown field `of`, expected `id` or `on`");
}

TEST(JsonRecord, MapsKeepTheLastOfARepeatedKey) {
  // The second "p" replaces [1,1] with [3,3] even though "q" lies between them. A repeated key of
  // a record field would be a duplicate error instead.
  auto s = read_record<Shape>(parsed(R"({"name":"a","pins":{"p":[1,1],"q":[2,2],"p":[3,3]}})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->pins, (std::map<std::string, Point>{{"p", {3, 3}}, {"q", {2, 2}}}));
}

TEST(JsonRecord, FaultsCarryThePathToTheBadValueOrKey) {
  auto bad = read_record_at<Shape>(parsed(R"({"name":"a","parts":[{"name":"b"},{"name":"c","sides":true}]})"));
  ASSERT_FALSE(bad);
  // Path steps are zero-based positions in the document, not names: member 1 of the root is
  // "parts", element 1 is the shape "c", and its member 1 is "sides".
  EXPECT_EQ(bad.error().path, (JsonPath{1, 1, 1}));
  EXPECT_FALSE(bad.error().at_key);
  auto dup = read_record_at<Shape>(parsed(R"({"name":"a","sides":1,"name":"b"})"));
  ASSERT_FALSE(dup);
  // The second "name" is the third member, hence position 2. at_key is set because the key itself
  // is at fault and not the value "b".
  EXPECT_EQ(dup.error().path, (JsonPath{2}));
  EXPECT_TRUE(dup.error().at_key);
}

TEST(JsonRecord, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // The parser already refuses such a text; a value built in memory meets the reader's own limit.
  Json deep = Json::object();
  // Moving the tree into its new parent avoids copying all the levels below on each pass. The
  // innermost object has no name, so an error about the missing field would show that the reader
  // had gone all the way down.
  for (int i = 0; i < 5000; ++i) {
    Json outer = Json::object();
    outer["name"] = "x";
    outer["parts"] = Json::array();
    outer["parts"].push_back(std::move(deep));
    deep = std::move(outer);
  }
  auto s = read_record<Shape>(deep);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "recursion limit exceeded");
  std::string fine;
  // Forty shapes open two brackets each, which makes 80 levels and stays within the limits of both
  // the parser and the reader.
  for (int i = 0; i < 40; ++i) fine += R"({"name":"x","parts":[)";
  for (int i = 0; i < 40; ++i) fine += "]}";
  EXPECT_TRUE(read_record<Shape>(parsed(fine)));
}

// Shapes nested this many levels deep through their parts, built in memory.
Json nested_shapes(std::size_t levels) {
  Json deep;
  for (std::size_t i = 0; i < levels; ++i) {
    Json outer = Json::object();
    outer["name"] = "x";
    outer["parts"] = Json::array();
    // The first pass has nothing to nest, and pushing the initial null would make the innermost
    // list hold a value that is no Shape. Three levels thus give two wrappers around a shape with
    // empty parts.
    if (i > 0) outer["parts"].push_back(std::move(deep));
    deep = std::move(outer);
  }
  return deep;
}

TEST(JsonRecord, TheDepthLimitHoldsAtItsExactLevel) {
  // Each level of shapes counts twice on the way down: the "parts" member and the list entry.
  const std::size_t last_taken = kMaxRecordDepth / 2;
  auto at_limit = read_record<Shape>(nested_shapes(last_taken));
  EXPECT_TRUE(at_limit) << at_limit.error();
  auto past = read_record<Shape>(nested_shapes(last_taken + 1));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "recursion limit exceeded");
}

}  // namespace
}  // namespace hk
