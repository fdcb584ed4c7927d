/*
 * Checks text caps from the bare limit up to their use in a JSON record. A limit carries a name, a
 * number and a unit; over_limit decides by that unit, and too_long_text words the refusal. Capped
 * attaches such limits to its fields, so that read_record refuses an overlong value with the same
 * sentence.
 */
#include "core/text_limits.h"

#include <gtest/gtest.h>

#include "core/json_record.h"

namespace hk {
namespace {

TEST(TextLimits, SentencesNameTheTextAndItsCapInTheUnitItCounts) {
  struct Case {
    TextLimit limit;
    std::string sentence;
  };
  // A bytes cap is shown in the largest unit that divides it evenly: 2048 KB becomes 2 MB, while
  // 1536 bytes, one and a half KB, stays in bytes.
  const Case cases[] = {
      {kib_limit("prompt", 256), "The prompt is too long: at most 256 KB."},
      {kib_limit("archive", 2048), "The archive is too long: at most 2 MB."},
      {kib_limit("link", 8), "The link is too long: at most 8 KB."},
      {TextLimit{"line", 100, LimitUnit::Bytes}, "The line is too long: at most 100 bytes."},
      {TextLimit{"line", 1536, LimitUnit::Bytes}, "The line is too long: at most 1536 bytes."},
      {char_limit("title", 200), "The title is too long: at most 200 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(too_long_text(c.limit), c.sentence);
  }
}

TEST(TextLimits, BytesCapsCountBytesAndCharacterCapsCountCharacters) {
  const std::string e_acute = "\u00e9";  // two bytes, one character
  struct Case {
    const char* name;
    TextLimit limit;
    std::string text;
    bool over;
  };
  // The same text falls on both sides: three e-acutes are 6 bytes, over a cap of 4 bytes, but 3
  // characters, just at a cap of 3 characters.
  const Case cases[] = {
      {"bytes at the cap", {"t", 4, LimitUnit::Bytes}, "abcd", false},
      {"bytes one over", {"t", 4, LimitUnit::Bytes}, "abcde", true},
      {"two-byte characters over a bytes cap", {"t", 4, LimitUnit::Bytes}, e_acute + e_acute + e_acute, true},
      {"characters at the cap", char_limit("t", 3), e_acute + e_acute + e_acute, false},
      {"characters one over", char_limit("t", 3), e_acute + e_acute + e_acute + "a", true},
      {"empty", char_limit("t", 0), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(over_limit(c.limit, c.text), c.over);
    EXPECT_EQ(check_limit(c.limit, c.text), c.over ? std::optional(too_long_text(c.limit)) : std::nullopt);
  }
}

struct Capped {
  std::string text;
  std::optional<std::string> maybe;
};

// The two fields count differently: text by characters, up to 3, and maybe by bytes, up to 1024.
// The cap on maybe applies only when a value is there.
constexpr auto json_record(std::type_identity<Capped>) {
  return record("Capped", field("text", &Capped::text).with(capped(char_limit("text", 3))),
                field("maybe", &Capped::maybe).omit_absent().with(capped(kib_limit("maybe", 1))));
}

TEST(TextLimits, ACappedFieldIsReadUpToItsCapAndRefusedWithTheSentenceOver) {
  auto read = read_record<Capped>(Json{{"text", "abc"}, {"maybe", std::string(1024, 'x')}});
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->text, "abc");
  EXPECT_EQ(read->maybe, std::string(1024, 'x'));
  EXPECT_EQ(read_record<Capped>(Json{{"text", "abcd"}}).error(), "The text is too long: at most 3 characters.");
  EXPECT_EQ(read_record<Capped>(Json{{"maybe", std::string(1025, 'x')}}).error(),
            "The maybe is too long: at most 1 KB.");
  // The reader's own rules still hold for a capped field, and the writer is unchanged.
  EXPECT_EQ(read_record<Capped>(Json{{"text", 5}}).error(), "invalid type: integer `5`, expected a string");
  // A null reads as no value and passes the cap. The missing text is no error here either.
  EXPECT_EQ(read_record<Capped>(Json{{"maybe", nullptr}})->maybe, std::nullopt);
  EXPECT_EQ(write_record(Capped{"a", std::nullopt}), (Json{{"text", "a"}}));
}

}  // namespace
}  // namespace hk
