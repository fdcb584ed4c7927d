/*
 * Tests how usage state becomes a menu bar item and the answers of the usage commands. The first
 * tests call usage_item_view directly with a status, limits, a metric and a fixed time, then
 * compare title, menu and signature. The later ones put values into the shared claude_state(),
 * create, update or hide the item, and look at what the fake host holds. The command tests fill
 * that same state before they ask for usage or limits.
 */
#include "meters/usage_item.h"

#include <gtest/gtest.h>

#include "meters/usage_commands.h"
#include "meters_fixture.h"
#include "support/log_capture.h"

namespace hk::meters {
namespace {

// A fixed time in milliseconds keeps the countdown texts repeatable; reset times below are offsets
// from it.
constexpr double kNow = 1'700'000'000'000.0;

Limit limit(std::string key, std::optional<double> pct, std::optional<double> resets = std::nullopt) {
  Limit l;
  l.key = std::move(key);
  l.pct = pct;
  l.resets_at = resets;
  return l;
}

// Flattens a menu to one string per entry, so a whole menu can be compared at once. Check entries
// get their mark before the "(off)" suffix, and a separator becomes "---" whatever its other
// fields hold.
std::vector<std::string> texts(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu) {
    if (e.kind == MenuEntry::Kind::Separator) {
      out.push_back("---");
      continue;
    }
    std::string line = e.id + " " + e.text;
    if (e.kind == MenuEntry::Kind::Check) line += e.checked ? " [x]" : " [ ]";
    if (!e.enabled) line += " (off)";
    out.push_back(line);
  }
  return out;
}

// One limit of each sort: 7,500,000 ms is 125 minutes, hence "2h 5m"; seven_day has no percentage
// but still gets a menu row; extra_usage has none either and gets no row.
const std::vector<Limit> kLimits = {limit("five_hour", 43, kNow + 7'500'000), limit("seven_day", std::nullopt),
                                    limit("extra_usage", std::nullopt)};

TEST(UsageItemView, TitlesByStatus) {
  struct Row {
    UsageStatus status;
    std::string metric;
    bool compact;
    std::string title;
  };
  // Compact drops the countdown from the title. A metric without a percentage and a metric that
  // isn't in the list both end in the dash, so a stale choice doesn't break the title.
  const Row rows[] = {
      {{UsageStatus::Kind::Loading, ""}, "five_hour", false, "Claude"},
      {{UsageStatus::Kind::SignedOut, ""}, "five_hour", false, "Claude (sign in)"},
      {UsageStatus::failed("x"), "five_hour", false, "Claude (!)"},
      {{UsageStatus::Kind::Ready, ""}, "five_hour", false, "43% | 2h 5m"},
      {{UsageStatus::Kind::Ready, ""}, "five_hour", true, "43%"},
      {{UsageStatus::Kind::Ready, ""}, "seven_day", false, "Claude \u2014"},
      {{UsageStatus::Kind::Ready, ""}, "missing", false, "Claude \u2014"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    auto view = usage_item_view(row.status, kLimits, row.metric, row.compact, kNow);
    EXPECT_EQ(view.title, row.title);
    EXPECT_EQ(view.tooltip, "Claude usage: " + row.title);
  }
}

TEST(UsageItemView, MenusByStatus) {
  auto ready = usage_item_view({UsageStatus::Kind::Ready, ""}, kLimits, "seven_day", false, kNow);
  EXPECT_EQ(texts(ready.menu), (std::vector<std::string>{
                                   "claude-metric-five_hour 5-hour: 43% | 2h 5m [ ]",
                                   "claude-metric-seven_day 7-day: \u2014 [x]",
                                   "---",
                                   "claude-refresh Refresh now",
                                   "---",
                                   "claude-compact Compact [ ]",
                                   "claude-hide Hide Claude usage",
                               }));
  // The signature joins the title, the status, the text of each shown limit, a flag and the chosen
  // metric, so a change in one of these gives a different string.
  EXPECT_EQ(ready.signature, "Claude \u2014|Ready|5-hour: 43% | 2h 5m|7-day: \u2014|false|seven_day");
  // Without limits there are no metric rows, so the menu starts at the separator and the compact
  // entry moves up to index 3.
  auto empty = usage_item_view({UsageStatus::Kind::Ready, ""}, {}, "five_hour", true, kNow);
  EXPECT_EQ(texts(empty.menu).front(), "---");
  EXPECT_EQ(texts(empty.menu)[3], "claude-compact Compact [x]");
  auto out = usage_item_view({UsageStatus::Kind::SignedOut, ""}, kLimits, "five_hour", false, kNow);
  EXPECT_EQ(texts(out.menu), (std::vector<std::string>{"claude-status Not signed in to Claude (off)", "---",
                                                       "claude-login Sign in to Claude\u2026",
                                                       "claude-refresh Refresh now", "---",
                                                       "claude-compact Compact [ ]", "claude-hide Hide Claude usage"}));
  auto loading = usage_item_view({UsageStatus::Kind::Loading, ""}, kLimits, "five_hour", false, kNow);
  EXPECT_EQ(texts(loading.menu)[0], "claude-status Loading\u2026 (off)");
  // Sixty characters is the longest error shown whole; the 61st is cut and replaced by an
  // ellipsis.
  std::string sixty(60, 'e');
  // The last argument is left out here, and the result is the "Sign in again" wording, the same as
  // when true is passed.
  auto failed60 = usage_item_view(UsageStatus::failed(sixty), {}, "five_hour", false, kNow);
  EXPECT_EQ(texts(failed60.menu)[0], "claude-status Error: " + sixty + " (off)");
  EXPECT_EQ(texts(failed60.menu)[2], "claude-login Sign in again\u2026");
  auto failed61 = usage_item_view(UsageStatus::failed(sixty + "f"), {}, "five_hour", false, kNow);
  EXPECT_EQ(texts(failed61.menu)[0], "claude-status Error: " + sixty + "\u2026 (off)");
}

TEST(UsageItemView, OnlySomeoneWhoSignedInBeforeIsAskedToSignInAgain) {
  struct Row {
    const char* name;
    UsageStatus status;
    bool signed_in_before;
    const char* entry;
  };
  // The earlier sign-in matters for a failed status; a signed-out one gets the same entry with
  // either value.
  const Row rows[] = {
      {"failed, never signed in", UsageStatus::failed("Could not reach claude.ai. Check the network."), false,
       "claude-login Sign in to Claude\u2026"},
      {"failed, signed in before", UsageStatus::failed("x"), true, "claude-login Sign in again\u2026"},
      {"signed out, never signed in", {UsageStatus::Kind::SignedOut, ""}, false, "claude-login Sign in to Claude\u2026"},
      {"signed out, signed in before", {UsageStatus::Kind::SignedOut, ""}, true, "claude-login Sign in to Claude\u2026"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto view = usage_item_view(row.status, {}, "five_hour", false, kNow, row.signed_in_before);
    EXPECT_EQ(texts(view.menu)[2], row.entry);
  }
  // The two failed menus differ, so their signatures do too.
  EXPECT_NE(usage_item_view(UsageStatus::failed("x"), {}, "five_hour", false, kNow, false).signature,
            usage_item_view(UsageStatus::failed("x"), {}, "five_hour", false, kNow, true).signature);
}

TEST(UsageItemView, TheSignatureFollowsTheResetTime) {
  auto a = usage_item_view({UsageStatus::Kind::Ready, ""}, kLimits, "five_hour", false, kNow);
  // One minute later 7,440,000 ms remain, which is 124 minutes or "2h 4m". The limits are the
  // same, so time alone has to change the signature.
  auto b = usage_item_view({UsageStatus::Kind::Ready, ""}, kLimits, "five_hour", false, kNow + 60'000);
  EXPECT_NE(a.signature, b.signature);
  EXPECT_EQ(b.title, "43% | 2h 4m");
}

// TEST_F takes its suite name from the fixture class, and a suite can't mix TEST with TEST_F, so
// these tests sit apart from UsageItemView.
class UsageItem : public MetersTest {};

TEST_F(UsageItem, CreatedUpdatedOnlyOnChangeAndHidden) {
  hk::testing::capture_log();
  create_usage_item();
  auto item = fake.status_item("claude-usage");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "Claude");
  EXPECT_EQ(item->tooltip, "Claude usage: Claude");
  EXPECT_EQ(texts(item->menu)[0], "claude-status Loading\u2026 (off)");
  // Forgets the calls made while creating the item, so the check below sees what the update alone
  // did.
  fake.clear();
  update_usage_item();
  EXPECT_TRUE(fake.calls().empty()) << "nothing changed, nothing is rebuilt";
  {
    // The braces end the life of this handle before update_usage_item runs.
    auto state = claude_state();
    state->status = {UsageStatus::Kind::Ready, ""};
    // 12.4 rounds down to 12, and with no reset time the title is the bare percentage.
    state->limits = {limit("five_hour", 12.4)};
  }
  update_usage_item();
  EXPECT_EQ(fake.status_item("claude-usage")->title, "12%");
  hide_usage_item();
  std::string log = hk::testing::captured_log();
  EXPECT_FALSE(fake.status_item("claude-usage"));
  EXPECT_NE(log.find("claude usage: hidden"), std::string::npos);
}

TEST_F(UsageItem, TheSignInEntryFollowsTheSavedOrganisation) {
  claude_state()->status = UsageStatus::failed("Could not reach claude.ai. Check the network.");
  hk::testing::capture_log();
  create_usage_item();
  EXPECT_EQ(texts(fake.status_item("claude-usage")->menu)[2], "claude-login Sign in to Claude\u2026");
  // The status stays failed throughout; saving orgId is the single change, and it must be enough
  // for the update to replace the menu.
  ASSERT_TRUE(set_claude_usage_value("orgId", Json("0d9e2b9a-1111-4222-8333-444455556666")));
  update_usage_item();
  (void)hk::testing::captured_log();
  EXPECT_EQ(texts(fake.status_item("claude-usage")->menu)[2], "claude-login Sign in again\u2026");
}

TEST_F(UsageItem, ACreateThatFailsIsLogged) {
  // Makes the fake refuse menu bar items. The failure must end up in the log with the host's own
  // message after the prefix, and create_usage_item must still return normally.
  fake.set_status_items(false);
  hk::testing::capture_log();
  create_usage_item();
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("claude usage: could not create the menu bar item: This host has no menu-bar items."),
            std::string::npos);
}

class UsageCommands : public MetersTest {};

TEST_F(UsageCommands, AnswerOnlyWhileReady) {
  {
    auto state = claude_state();
    state->status = UsageStatus::failed("x");
    // Limits are present although the status is failed, which shows that the status decides the
    // answer and not an empty list. The two commands differ here: usage answers null, limits an
    // empty array.
    state->limits = kLimits;
  }
  EXPECT_EQ(get_claude_usage(), Json(nullptr));
  EXPECT_EQ(get_claude_limits(), Json::array());
  claude_state()->status = {UsageStatus::Kind::Ready, ""};
  // displayMetric seven_day has no pct: the first limit with one is answered.
  ASSERT_TRUE(set_claude_usage_value("displayMetric", Json("seven_day")));
  Json usage = get_claude_usage();
  EXPECT_EQ(usage["key"], "five_hour");
  EXPECT_EQ(usage["label"], "5-hour");
  EXPECT_EQ(usage["pct"], 43.0);
  // Two of the three limits come back: extra_usage has no percentage and is dropped, while
  // seven_day stays without one.
  Json limits = get_claude_limits();
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_EQ(limits[1]["key"], "seven_day");
  EXPECT_TRUE(limits[1]["pct"].is_null());
  // Comparing the compact text also pins the key order, and shows that missing values are written
  // as null, not left out.
  EXPECT_EQ(to_compact(limits[1]), R"({"key":"seven_day","label":"7-day","pct":null,"resetsAt":null})");
  // With no percentage left to fall back on, the answer is null even though the status is ready.
  claude_state()->limits = {limit("seven_day", std::nullopt)};
  EXPECT_EQ(get_claude_usage(), Json(nullptr));
}

}  // namespace
}  // namespace hk::meters
