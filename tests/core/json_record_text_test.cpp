/*
 * Holds the direct text writer to the tree writer: write_record_text must give the same bytes as
 * building a Json tree with write_record and printing it with to_compact. Cards with default,
 * extreme and malformed members go through both paths, and random strings do the same for
 * append_json_string. Because the tree path is the reference, a change to its output must be
 * matched in the direct writer.
 */
#include "core/json_record_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace hk {
namespace {

enum class Mood { Calm, Busy };
constexpr auto kMoods = enum_names<Mood>({{Mood::Calm, "calm"}, {Mood::Busy, "busy"}});

// A number that is null when not finite, written through its tree form only.
struct NullWhenInfinite {
  // JSON has no infinity or NaN, so both become null. With no text form of its own here, this
  // codec makes the direct writer go through the Json value.
  Json write(const double& v) const { return std::isfinite(v) ? Json(v) : Json(nullptr); }
  std::optional<std::string> read(const Json& v, double& out) const { return read_json(v, out); }
};

struct Pair {
  std::string name;
  std::int64_t count = 0;
};

constexpr auto json_record(std::type_identity<Pair>) {
  return tuple_record("Pair", field("name", &Pair::name), field("count", &Pair::count));
}

struct Card {
  std::string title;
  std::optional<std::string> note;
  std::optional<std::string> hint;
  std::vector<std::string> tags;
  std::deque<Pair> pairs;
  std::map<std::string, std::uint64_t> counts;
  std::vector<Card> children;
  Mood mood = Mood::Calm;
  bool done = false;
  std::int32_t small = 0;
  std::uint32_t unsigned_small = 0;
  std::int64_t big = 0;
  std::uint64_t huge = 0;
  double ratio = 0;
  double limit = 0;
  std::optional<std::int64_t> at;
  Json extra;
};

// Keys need not match member names, as "unsignedSmall" shows. The fields mix omitted and null
// absences, named enums and a custom codec, so that each of these is compared between the two
// writers.
constexpr auto json_record(std::type_identity<Card>) {
  return record("Card", field("title", &Card::title), field("note", &Card::note),
                field("hint", &Card::hint).omit_absent(), field("tags", &Card::tags),
                field("pairs", &Card::pairs).omit_absent(), field("counts", &Card::counts),
                field("children", &Card::children).omit_absent(), field("mood", &Card::mood).with(kMoods),
                field("done", &Card::done), field("small", &Card::small), field("unsignedSmall", &Card::unsigned_small),
                field("big", &Card::big), field("huge", &Card::huge), field("ratio", &Card::ratio),
                field("limit", &Card::limit).with(NullWhenInfinite{}), field("at", &Card::at),
                field("extra", &Card::extra));
}

TEST(RecordText, WritesTheBytesOfTheTreeWriter) {
  Card empty;
  Card full;
  // The blank after \x1f is needed: a hex escape takes in all hex digits that follow, and the "de"
  // of "del" would join it.
  full.title = "quote \" slash \\ controls \b\f\n\r\t \x01\x1f del \x7f unicode é 漢字 😀";
  full.note = "";
  full.hint = "hint";
  // The length is given because the literal holds a NUL: 3 + 1 + 6 = 10 bytes. Without it the
  // string would end after "nul".
  full.tags = {"a", "", std::string("nul\0inside", 10)};
  full.pairs = {{"one", -1}, {"two", std::numeric_limits<std::int64_t>::min()}};
  full.counts = {{"k\"ey", std::numeric_limits<std::uint64_t>::max()}, {"plain", 0}};
  full.children = {empty, Card{.title = "child", .mood = Mood::Busy}};
  full.mood = Mood::Busy;
  full.done = true;
  full.small = -7;
  full.unsigned_small = 4'000'000'000u;
  full.big = std::numeric_limits<std::int64_t>::max();
  // Above the signed 64-bit maximum of about 9.22e18, so the value survives just in an unsigned
  // path.
  full.huge = 18'000'000'000'000'000'000ull;
  full.ratio = 100.0;
  full.limit = std::numeric_limits<double>::infinity();
  full.at = 1'700'000'000'123;
  full.extra = Json{{"x", 1}, {"y", {1.5, "z", nullptr}}};
  Card odd_numbers;
  odd_numbers.ratio = 1e300;
  odd_numbers.limit = -0.000123;
  Card bad_bytes;
  // After \xff\xfe come a lead byte without its continuation, an encoded surrogate and a code
  // point above U+10FFFF. Both writers must replace them in the same way, in keys as well as
  // values.
  bad_bytes.title = "not \xff\xfe UTF-8 \xc3 \xed\xa0\x80 surrogate \xf4\x90\x80\x80 beyond";
  bad_bytes.tags = {"\xe2\x82", "ok"};
  bad_bytes.counts = {{"bad \x80 key", 1}};
  const struct {
    const char* name;
    Card card;
  } cases[] = {{"defaults", empty}, {"every kind of member", full}, {"odd numbers", odd_numbers},
               {"bytes that are not UTF-8", bad_bytes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_record_text(c.card), to_compact(write_record(c.card)));
  }
  EXPECT_EQ(write_record_text(std::optional<Card>()), "null");
  EXPECT_EQ(write_record_text(std::vector<Pair>{{"a", 1}}), "[[\"a\",1]]");
}

TEST(RecordText, EscapesRandomBytesAsTheTreeWriterDoes) {
  // The fixed seed gives the same texts on every run, so a reported round number can be
  // reproduced.
  std::mt19937 random(7);
  // Mostly printable text with escapes and multi-byte sequences, some of them cut or bad.
  const std::string pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "\x01", "\x7f", "é", "漢", "😀", "\xc3", "\x80", "\xff",
                                "\xed\xa0\x80", "\xf0\x9f"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 24);
    // Pieces can also join into valid characters: \xc3 followed by \x80 is U+00C0, while either
    // byte alone is broken. Zero pieces give the empty string.
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    std::string written;
    append_json_string(text, written);
    ASSERT_EQ(written, to_compact(Json(text))) << "round " << round;
  }
}

}  // namespace
}  // namespace hk
