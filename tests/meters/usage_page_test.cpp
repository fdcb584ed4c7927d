/*
 * Checks how a usage answer leaves a web view and reaches the meter's channel. The page writes its
 * answer into window titles as numbered pieces, a collector joins them in a store that outlives a
 * single call, and the whole text is sent on as one message. The fixture starts the channel with a
 * body that reads nothing, so the tests can play titles, load failures and pop-ups into a fake
 * window and then drain what arrived. The piece store and the channel are shared state, so tests
 * that count results clear or drain them first.
 */
#include "meters/usage_page.h"

#include <gtest/gtest.h>

#include "meters/claude_site.h"
#include "meters/services.h"
#include "meters_fixture.h"
#include "support/log_capture.h"

namespace hk::meters {
namespace {

// What follows the prefix is id:slot:total:text, with slots counted from 0, so "ab:2:3:z" is the
// last of three pieces of the answer "ab".
std::string title(std::string_view rest) { return std::string(kUsageTitlePrefix) + std::string(rest); }

struct Collected {
  std::vector<std::string> texts;
  // The returned function writes through this object, so the object must stay in place for as long
  // as the sender is used.
  std::function<void(std::string)> sender() {
    return [this](std::string text) { texts.push_back(std::move(text)); };
  }
};

TEST(CollectUsageChunk, PutsPiecesTogetherInSlotOrder) {
  clear_usage_chunks();
  Collected got;
  // 1601 characters make pieces of 800, 800 and 1. The single z is sent first but has to end up at
  // index 1600, so joining in order of arrival would fail the comparison.
  std::string text(1601, 'x');
  text[1600] = 'z';
  collect_usage_chunk(got.sender(), title("ab:2:3:z"));
  collect_usage_chunk(got.sender(), title("ab:0:3:" + std::string(800, 'x')));
  EXPECT_TRUE(got.texts.empty());
  // One leading plus sign is accepted, so +3 is the same total as the 3 in the other pieces. Two
  // of them are refused in the next test.
  collect_usage_chunk(got.sender(), title("ab:1:+3:" + std::string(800, 'x')));
  ASSERT_EQ(got.texts.size(), 1u);
  EXPECT_EQ(got.texts[0], text);
  // A piece with colons is kept whole; a single piece is sent at once.
  collect_usage_chunk(got.sender(), title("c1:0:1:{\"a\":\"b:c\"}"));
  ASSERT_EQ(got.texts.size(), 2u);
  EXPECT_EQ(got.texts[1], "{\"a\":\"b:c\"}");
}

TEST(CollectUsageChunk, IgnoresMalformedTitles) {
  clear_usage_chunks();
  Collected got;
  // The bad titles in turn: nothing after the name, another prefix, a total over 200, slot 2 where
  // a total of 2 allows only 0 and 1, a negative slot, a total of zero, no text field, a slot and
  // then a total that is not a number, and a doubled sign.
  const std::string ignored[] = {
      "harborkit-claude-usage", "other:ab:0:1:x", title("ab:0:201:x"), title("ab:2:2:x"), title("ab:-1:2:x"),
      title("ab:0:0:x"),        title("ab:0:1"),  title("ab:x:1:y"),   title("ab:0:1x:y"), title("ab:++0:1:y"),
  };
  for (const auto& t : ignored) {
    SCOPED_TRACE(t);
    collect_usage_chunk(got.sender(), t);
    EXPECT_TRUE(got.texts.empty());
  }
  collect_usage_chunk(got.sender(), title("ab:0:200:x"));  // 200 pieces is the most
  EXPECT_TRUE(got.texts.empty());
}

TEST(CollectUsageChunk, APieceWithAnotherTotalIsIgnoredAndATenthIdEmptiesTheStore) {
  clear_usage_chunks();
  Collected got;
  collect_usage_chunk(got.sender(), title("id:0:2:a"));
  collect_usage_chunk(got.sender(), title("id:1:3:b"));  // disagrees with the first piece
  EXPECT_TRUE(got.texts.empty());
  // The refused piece neither replaced the stored one nor took slot 1, so the proper second half
  // still completes a + b.
  collect_usage_chunk(got.sender(), title("id:1:2:b"));
  ASSERT_EQ(got.texts.size(), 1u);
  EXPECT_EQ(got.texts[0], "ab");

  // Each of p0 to p8 leaves one piece of two behind, which fills the store with nine unfinished
  // answers.
  for (int i = 0; i < 9; ++i) collect_usage_chunk(got.sender(), title("p" + std::to_string(i) + ":0:2:a"));
  collect_usage_chunk(got.sender(), title("tenth:0:2:a"));  // empties the nine incomplete ones
  collect_usage_chunk(got.sender(), title("p0:1:2:b"));     // p0's first half is gone
  EXPECT_EQ(got.texts.size(), 1u);
  // The store was emptied before the tenth id's own piece was kept, so this second half finds its
  // first half and completes.
  collect_usage_chunk(got.sender(), title("tenth:1:2:b"));
  EXPECT_EQ(got.texts.size(), 2u);
}

TEST(UsagePageScript, TheOrganisationGoesInAsAJsonString) {
  std::string script = usage_page_script("a\"b");
  // The quote inside the value is escaped, so a"b cannot end the string literal early and turn the
  // rest into script code.
  EXPECT_NE(script.find("var saved = \"a\\\"b\";"), std::string::npos);
  EXPECT_EQ(script.find("__ORG__"), std::string::npos);
  EXPECT_NE(usage_page_script("").find("var saved = \"\";"), std::string::npos);
  EXPECT_NE(claude_login_script().find("location.hostname !== \"claude.ai\""), std::string::npos);
}

TEST(ClaudeSite, OriginsAndHosts) {
  EXPECT_EQ(claude_url("/login"), "https://claude.ai/login");
  // An origin keeps scheme, host and port and drops the path. An address with a user part or a
  // file scheme has no origin here at all, rather than a trimmed one.
  EXPECT_EQ(origin_of("http://127.0.0.1:8080/robots.txt"), "http://127.0.0.1:8080");
  EXPECT_EQ(origin_of("https://user@claude.ai/"), std::nullopt);
  EXPECT_EQ(origin_of("file:///etc/passwd"), std::nullopt);
  EXPECT_EQ(host_of("https://accounts.google.com/o?x"), "accounts.google.com");
  EXPECT_EQ(host_of("about:blank"), "");
}

class UsagePage : public MetersTest {
 protected:
  // The base fixture has to be set up first, and the channel must be running before a test drains
  // it.
  void SetUp() override {
    MetersTest::SetUp();
    // The meter's channel exists, with a body that only keeps what arrives.
    start_claude_usage([](ServiceLoop& loop, UsageInbox& channel) {
      channel.attach(&loop);
      while (!loop.stopping()) loop.wait_for(std::chrono::milliseconds(50));
      // The channel holds a pointer to this body's loop while attached, so it is cleared before
      // the body returns.
      channel.attach(nullptr);
    });
  }
  // Takes messages until none is waiting. Tests call it once at the start to throw away leftovers
  // and again to read their own messages.
  std::vector<UsageMessage> drain() {
    std::vector<UsageMessage> out;
    while (auto m = claude_usage_sender()->try_receive()) out.push_back(*m);
    return out;
  }
};

TEST_F(UsagePage, TheWorkerViewAnswersThroughItsTitlePieces) {
  drain();
  hk::testing::capture_log();
  open_claude_worker("not-a-uuid\"");
  auto view = fake.remote_view("claude-worker");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->url, "https://claude.ai/robots.txt");
  EXPECT_FALSE(view->visible);
  EXPECT_EQ(view->trusted_origin, "https://claude.ai");
  EXPECT_EQ(view->user_agent.size(), 117u);
  // The title pieces are played only after the load, the point at which the page script is run.
  // The recorded calls are searched for that script run below.
  fake.play_loaded("claude-worker", "https://claude.ai/robots.txt");
  fake.play_title("claude-worker", title("q:0:2:{\"signedOut\""));
  // The third colon ends the total and the fourth already belongs to the text, so the pieces
  // {"signedOut" and :true} join into valid JSON.
  fake.play_title("claude-worker", title("q:1:2::true}"));
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("window: claude-worker created (hidden, claude usage check)"), std::string::npos) << log;
  EXPECT_NE(log.find("claude usage: checking via https://claude.ai/robots.txt"), std::string::npos) << log;
  auto calls = fake.calls();
  EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.starts_with("remote view script claude-worker"); }),
            calls.end());
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, UsageMessage::Kind::Reply);
  EXPECT_EQ(got[0].text, "{\"signedOut\":true}");
  // An id that does not look like one never reaches the page.
  hk::testing::capture_log();
  close_claude_worker();
  (void)hk::testing::captured_log();
  EXPECT_FALSE(fake.remote_view("claude-worker"));
}

TEST_F(UsagePage, AViewThatCannotBeBuiltAnswersWithAnError) {
  drain();
  // The failure is sent through the same channel as a page's answer, so the reader gets a reply at
  // once instead of waiting for a view that does not exist.
  fake.fail("create_remote_view", "no display");
  hk::testing::capture_log();
  open_claude_worker("");
  (void)hk::testing::captured_log();
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, R"({"error":"could not open a web view: no display"})");
}

TEST_F(UsagePage, AWorkerPageThatCannotLoadAnswersAtOnce) {
  struct Row {
    bool network;
    const char* reply;
  };
  // The flag of the load failure picks the answer: a network failure becomes offline, another
  // failure becomes an error text.
  for (const Row& row : {Row{true, R"({"offline":true})"}, Row{false, R"({"error":"The usage page did not load"})"}}) {
    SCOPED_TRACE(row.reply);
    drain();
    hk::testing::capture_log();
    open_claude_worker("");
    (void)hk::testing::captured_log();
    auto view = fake.remote_view("claude-worker");
    ASSERT_TRUE(view && view->on_load_failed);
    EXPECT_TRUE(view->offline_page.empty()) << "nobody sees the hidden page";
    view->on_load_failed("https://claude.ai/robots.txt", row.network);
    auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, UsageMessage::Kind::Reply);
    EXPECT_EQ(got[0].text, row.reply);
    // The text is read back with the reply reader, because the offline flag has to survive the
    // trip through JSON to be told from an ordinary error.
    auto reply = read_usage_reply(got[0].text);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->offline, row.network);
  }
}

TEST_F(UsagePage, TheSignInWindowHasAnOfflinePageThatRetriesTheSignInAddress) {
  hk::testing::capture_log();
  open_claude_sign_in();
  (void)hk::testing::captured_log();
  auto view = fake.remote_view("claude-login");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->offline_page, sign_in_offline_page("claude.ai", "https://claude.ai/login"));
  const std::string& page = view->offline_page;
  EXPECT_NE(page.find("Could not reach claude.ai. Check the network"), std::string::npos) << page;
  // Retry is a plain link to the sign-in address, so it works although the page has no script.
  EXPECT_NE(page.find(R"(<a id="retry" href="https://claude.ai/login">Retry</a>)"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos) << "the page runs nothing of its own";
  close_sign_in_window();
  // Whatever the address holds stays text inside the attribute.
  std::string odd = sign_in_offline_page("a<b", R"(https://x.test/"><script>alert(1)</script>)");
  EXPECT_EQ(odd.find("<script"), std::string::npos) << odd;
  // An unescaped quote would close the href attribute and let the rest of the address become
  // markup. The host goes through the same escaping, as a&lt;b shows.
  EXPECT_NE(odd.find("href=\"https://x.test/&quot;&gt;&lt;script&gt;"), std::string::npos) << odd;
  EXPECT_NE(odd.find("reach a&lt;b."), std::string::npos) << odd;
}

TEST_F(UsagePage, TheSignInWindowReportsTheOrganisationOnce) {
  drain();
  hk::testing::capture_log();
  open_claude_sign_in();
  open_claude_sign_in();  // brings the same window forward
  std::string log = hk::testing::captured_log();
  auto view = fake.remote_view("claude-login");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->visible);
  EXPECT_EQ(view->url, "https://claude.ai/login");
  EXPECT_EQ(view->title, "Sign in to Claude");
  EXPECT_TRUE(sign_in_window_open());
  EXPECT_NE(log.find("claude usage: sign-in window opened"), std::string::npos);
  auto calls = fake.calls();
  // Two opens present the window twice but create it once.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "remote view present claude-login"), 2);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.starts_with("remote view create claude-login"); }),
            1);
  // A title without the login prefix sends nothing, so the drain below finds only the second
  // title, with its prefix cut off.
  fake.play_title("claude-login", "Claude");
  fake.play_title("claude-login", std::string(kLoginTitlePrefix) + "{\"org\":\"x\"}");
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, UsageMessage::Kind::LoggedIn);
  EXPECT_EQ(got[0].text, "{\"org\":\"x\"}");
  // Pop-ups are numbered from 0 on and named by the host they go to.
  auto first = view->on_popup(PopupRequest{"https://accounts.google.com/o/oauth2"});
  // about:blank has no host, so this pop-up falls back to the general title.
  auto second = view->on_popup(PopupRequest{"about:blank"});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->title, "accounts.google.com");
  EXPECT_EQ(second->title, "Sign in");
  // Views are looked up by label, so two pop-ups open at the same time must not share one.
  EXPECT_NE(first->label, second->label);
  close_sign_in_window();
  EXPECT_FALSE(sign_in_window_open());
}

TEST_F(UsagePage, OnlyAnOrganisationThatLooksLikeOneIsSavedAndOnlyOnce) {
  hk::testing::capture_log();
  // Only an id in the 8-4-4-4-12 form is stored. This one is logged and dropped, so the next call
  // still finds nothing saved.
  save_org_id("../../evil");
  save_org_id("0d9e2b9a-1111-4222-8333-444455556666");
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(usage_config().org_id, "0d9e2b9a-1111-4222-8333-444455556666");
  EXPECT_NE(log.find("does not look like one, not saved"), std::string::npos);
  auto path = current_config_path();
  auto before = std::filesystem::last_write_time(path);
  // Saving the id that is already stored must not write the file again, which the unchanged
  // modification time shows.
  save_org_id("0d9e2b9a-1111-4222-8333-444455556666");
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

}  // namespace
}  // namespace hk::meters
