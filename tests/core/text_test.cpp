/*
 * Checks ASCII-only helpers on text that may hold other bytes: lowering, comparing without regard
 * to case, and taking leading digits. Multi-byte characters pass through unfolded and never count
 * as digits.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace hk {
namespace {

TEST(AsciiLower, FoldsOnlyTheLettersAToZ) {
  struct Case {
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {"Content-Type", "content-type"},
      {"LOCALHOST:8080", "localhost:8080"},
      {"already lower", "already lower"},
      {"ÄÖÜ Straße", "ÄÖÜ straße"},  // bytes past ASCII stay as they are
      {std::string("A\0Z", 3), std::string("a\0z", 3)},
      {"@[`{", "@[`{"},  // the neighbours of A-Z and a-z
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ascii_lower(c.text), c.lower);
    EXPECT_TRUE(ascii_iequals(c.text, c.lower));
  }
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));
  // These two differ only by 0x20, just as A and a do, so a comparison that ignored that bit
  // everywhere would wrongly match them.
  EXPECT_FALSE(ascii_iequals("@", "`"));
}

TEST(TakeDigits, AnswersTheLeadingAsciiDigits) {
  struct Case {
    const char* text;
    const char* digits;
  };
  // The Arabic-Indic three is not an ASCII digit, so it ends the run at once and the 4 behind it
  // is not reached.
  const Case cases[] = {{"123abc", "123"}, {"abc", ""}, {"", ""}, {"0", "0"}, {"٣4", ""}, {"42. item", "42"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take_digits(c.text), c.digits);
  }
}

}  // namespace
}  // namespace hk
