/*
 * Tests the functions that name, format, sort, filter and read usage limits. Each test builds
 * Limit values by hand, or parses one from JSON, and compares the result with fixed text or a list
 * of keys. Time is passed in as a number, so nothing depends on the clock.
 */
#include "meters/usage_limits.h"

#include <gtest/gtest.h>

namespace hk::meters {
namespace {

Limit limit(std::string key, std::optional<double> pct = std::nullopt, std::optional<double> resets = std::nullopt) {
  Limit l;
  l.key = std::move(key);
  l.pct = pct;
  l.resets_at = resets;
  return l;
}

TEST(LimitLabel, KeysNamesAndNotes) {
  struct Row {
    Limit limit;
    std::string label;
  };
  // A name replaces the label derived from the key, and a note follows it in parentheses.
  Limit named = limit("model_claude_opus_4");
  named.name = "Claude Opus 4";
  named.note = "up to 40% of weekly";
  // A name of spaces counts as no name, so the key is used again.
  Limit blank_name = limit("seven_day_opus");
  blank_name.name = "   ";
  // An empty note must not leave empty parentheses behind.
  Limit empty_note = limit("five_hour");
  empty_note.note = "";
  const Row rows[] = {
      {limit("five_hour"), "5-hour"},
      {limit("seven_day_omelette"), "7-day Design"},
      {limit("seven_day_OMELETTE"), "7-day Design"},
      {limit("omelette_extra"), "Design Extra"},
      {limit("extra_usage"), "Extra Usage"},
      {limit("five_hours"), "5-hour S"},
      {limit("__"), ""},
      {limit("seven_day"), "7-day"},
      {limit("model_\u00e9t\u00e9"), "Model \u00c9t\u00e9"},
      {limit("stra\u00dfe_\u00dfx"), "Stra\u00dfe SSx"},
      {named, "Claude Opus 4 (up to 40% of weekly)"},
      {blank_name, "7-day Opus"},
      {empty_note, "5-hour"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.limit.key);
    EXPECT_EQ(limit_label(row.limit), row.label);
  }
}

TEST(LimitText, PercentagesAndResetTexts) {
  constexpr double now = 1'700'000'000'000.0;
  struct Row {
    std::optional<double> pct;
    std::optional<double> left;  // ms until the reset
    std::string text;
  };
  // Halves round away from zero: 42.5 gives 43 and -0.5 gives -1. Up to 60,000 ms, or once the
  // reset has passed, the text is "now"; one millisecond more gives "1m". Parts that are zero are
  // left out, so 86,400,000 ms is "1d". Without a percentage the reset time is ignored, and NaN
  // shows as 0%.
  const Row rows[] = {
      {42.5, std::nullopt, "43%"},
      {42.4, std::nullopt, "42%"},
      {-0.5, std::nullopt, "-1%"},
      {std::nullopt, 60'000.0, "\u2014"},
      {43, 60'000.0, "43% | now"},
      {43, 60'001.0, "43% | 1m"},
      {43, 3'600'000.0, "43% | 1h"},
      {43, 5'400'000.0, "43% | 1h 30m"},
      {43, 86'400'000.0, "43% | 1d"},
      {43, 90'000'000.0, "43% | 1d 1h"},
      {43, 7'500'000.0, "43% | 2h 5m"},
      {43, -5'000.0, "43% | now"},
      {std::nan(""), std::nullopt, "0%"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Limit l = limit("five_hour", row.pct, row.left ? std::optional<double>(now + *row.left) : std::nullopt);
    EXPECT_EQ(limit_text(l, now), row.text);
  }
}

TEST(LimitOrder, RanksKeysAndKeepsThePagesOrderAmongEquals) {
  // The two windows match by exact key, so seven_day_opus ranks with extra at the end. Opus before
  // haiku shows that equals aren't sorted by name.
  std::vector<Limit> limits = {limit("extra"), limit("model_opus"), limit("seven_day"), limit("five_hour"),
                               limit("seven_day_opus"), limit("model_haiku")};
  sort_limits(limits);
  std::vector<std::string> keys;
  for (const auto& l : limits) keys.push_back(l.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"five_hour", "seven_day", "model_opus", "model_haiku", "extra",
                                            "seven_day_opus"}));
}

TEST(ShownLimits, PercentagesTheTwoWindowsAndTheChosenOne) {
  // Only extra_usage drops out: it has no percentage, isn't one of the two windows and wasn't
  // chosen. The others keep their input order.
  std::vector<Limit> limits = {limit("five_hour"), limit("seven_day"), limit("seven_day_opus"),
                               limit("extra_usage"), limit("model_x", 3)};
  std::vector<std::string> keys;
  for (const auto& l : shown_limits(limits, "seven_day_opus")) keys.push_back(l.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"five_hour", "seven_day", "seven_day_opus", "model_x"}));
}

TEST(LimitRecord, ReadsNumbersAndRefusesAMissingKey) {
  // A whole number is accepted for a double, and the unknown "other" is ignored.
  auto read = read_record<Limit>(Json::parse(R"({"key":"five_hour","pct":7,"resetsAt":1.5,"other":1})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->pct, 7.0);
  EXPECT_EQ(read->resets_at, 1.5);
  EXPECT_FALSE(read_record<Limit>(Json::parse(R"({"pct":7})")));
}

}  // namespace
}  // namespace hk::meters
