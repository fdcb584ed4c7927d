// Hand-written Claude Code transcripts against the session and chat the interface should get.
#include <gtest/gtest.h>

#include "sessions/claude_records.h"
#include "sessions/session_json.h"
#include "sessions/transcript_reader.h"
#include "support/temp_home.h"
#include "support/log_capture.h"

namespace hk::sessions {
namespace {

using hk::testing::read_text;

// Keeps the session together with the two values that the parse context refers to and the parser
// may fill in.
struct Parsed {
  SessionState state;
  std::set<std::string> seen;
  std::optional<CodexLimits> limits;
};

// With max_lines the text is cut just after that many newlines, which shows the session as it
// stood partway through. For 3 lines of "a\nb\nc\nd\n", at moves through 1, 3 and 5, and substr(0,
// 6) keeps "a\nb\nc\n".
Parsed parse_fixture(const std::string& name, std::size_t max_lines = SIZE_MAX) {
  std::string text = read_text(std::string(HK_TEST_FIXTURES_DIR) + "/sessions/claude/" + name + ".jsonl");
  if (max_lines != SIZE_MAX) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < max_lines && at != std::string::npos; ++i) at = text.find('\n', at + 1);
    text = text.substr(0, at + 1);
  }
  Parsed p;
  p.state = new_session_state(AgentKind::Claude, "/t/" + name + ".jsonl");
  // golden_view dereferences chat without checking it, so the optional must hold a list, even an
  // empty one.
  p.state.chat.emplace();
  ParseContext context{"/h", p.seen, p.limits};
  parse_transcript_lines(p.state, text, context);
  return p;
}

Json golden_view(const SessionState& state) {
  Json chat = Json::array();
  for (const ChatItem& item : *state.chat) chat.push_back(chat_item_json(item));
  return Json{{"session", session_json(state)}, {"chat", chat}};
}

class ClaudeGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(ClaudeGolden, MatchesTheExpectedSession) {
  const std::string name = GetParam();
  Parsed p = parse_fixture(name);
  Json expected = Json::parse(read_text(std::string(HK_TEST_FIXTURES_DIR) + "/sessions/claude/" + name + ".json"));
  Json actual = golden_view(p.state);
  // Session and chat are compared apart so that a failure prints just the half that differs.
  EXPECT_EQ(actual["session"], expected["session"]) << actual["session"].dump(2);
  EXPECT_EQ(actual["chat"], expected["chat"]) << actual["chat"].dump(2);
  // A line that could not be read might leave no trace in the output, so the count is checked too.
  EXPECT_EQ(p.state.bad_lines, 0u);
}

// Each name stands for a pair of fixtures: the .jsonl transcript and the .json it should turn
// into.
INSTANTIATE_TEST_SUITE_P(Transcripts, ClaudeGolden,
                         ::testing::Values("chat_tokens", "tools_edits", "plans_questions", "background_tasks",
                                           "notices"));

TEST(ClaudeRecords, BackgroundWorkWaitsUntilItsNotification) {
  // One transcript is cut at three points: the command is waited for after 3 lines, still after 7,
  // and no longer after 8. Waiting on it does not end the turn, which stays Working.
  Parsed p = parse_fixture("background_tasks", 3);
  EXPECT_EQ(p.state.waiting, std::vector<std::string>{"Run npm test"});
  EXPECT_EQ(p.state.turn, TurnState::Working);
  Parsed before = parse_fixture("background_tasks", 7);
  EXPECT_EQ(before.state.waiting, std::vector<std::string>{"Run npm test"});
  ASSERT_EQ(before.state.task_items.size(), 2u);
  // Task items are not sorted by id: "4" stands before "2".
  EXPECT_EQ(before.state.task_items[0].id, "4");
  EXPECT_EQ(before.state.task_items[1].id, "2");
  Parsed after = parse_fixture("background_tasks", 8);
  EXPECT_TRUE(after.state.waiting.empty());
}

TEST(ClaudeRecords, TwoPendingCallsShowTheOther) {
  // At this cut t2 is the one call still open, so the pending text has to be the one that belongs
  // to it.
  Parsed p = parse_fixture("tools_edits", 3);
  EXPECT_EQ(p.state.turn, TurnState::Tool);
  EXPECT_EQ(p.state.pending, std::optional<std::string>("Search for bug"));
  EXPECT_EQ(p.state.pending_ids, std::vector<std::string>{"t2"});
}

TEST(ClaudeRecords, UnknownTypesAreLoggedOnceAndSummariesGiveAFallbackTitle) {
  SessionState state = new_session_state(AgentKind::Claude, "/t/u.jsonl");
  std::set<std::string> seen;
  std::optional<CodexLimits> limits;
  ParseContext context{"/h", seen, limits};
  hk::testing::capture_log();
  parse_transcript_lines(state,
                         "{\"type\":\"odd\",\"a\":1,\"b\":2}\n{\"type\":\"odd\"}\n[1,2]\n"
                         "{\"type\":\"summary\",\"summary\":\"Fixing login\\nmore\"}\n",
                         context);
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("[harborkit] sessions: unknown Claude line type \"odd\" in u.jsonl (keys: type, a, b), skipped\n"),
            std::string::npos);
  // The second search starts 40 characters past the first match, so it finds a repeated report but
  // not the first one again.
  EXPECT_EQ(log.find("odd", log.find("odd") + 40), std::string::npos);
  // The array [1,2] has no members, so it is reported with an empty type and no keys.
  EXPECT_NE(log.find("unknown Claude line type \"\" in u.jsonl (keys: ), skipped"), std::string::npos);
  // A summary gives its first line as the title, and only until a prompt arrives: the next parse
  // continues the same state and replaces it.
  EXPECT_EQ(state.title, "Fixing login");
  parse_transcript_lines(state, "{\"type\":\"user\",\"cwd\":\"/w\",\"message\":{\"content\":\"Real prompt\"}}\n", context);
  EXPECT_EQ(state.title, "Real prompt");
}

TEST(ClaudeRecords, CommonFieldsFollowTheirRules) {
  SessionState state = new_session_state(AgentKind::Claude, "/t/c.jsonl");
  std::set<std::string> seen;
  std::optional<CodexLimits> limits;
  ParseContext context{"/h", seen, limits};
  parse_transcript_lines(state,
                         "{\"type\":\"user\",\"cwd\":\"/a\",\"gitBranch\":\"dev\",\"message\":{\"content\":\"x\"}}\n"
                         "{\"type\":\"user\",\"cwd\":\"/b\",\"gitBranch\":\"\",\"message\":{\"content\":\"[Image #1]\"}}\n"
                         "{\"type\":\"custom-title\",\"title\":\"T\",\"timestamp\":\"2025-03-01T10:00:00Z\"}\n"
                         "{\"type\":\"user\",\"message\":{\"content\":\"[Image #1]\\nfix this\"}}\n",
                         context);
  // The first folder stays although the second line names "/b", and that line's empty branch does
  // not erase "dev".
  EXPECT_EQ(state.cwd, "/a");
  EXPECT_EQ(state.branch, std::optional<std::string>("dev"));
  // The one timestamp here sits on the custom title, and a title does not count as activity, so
  // both times stay 0.
  EXPECT_EQ(state.started, 0);
  EXPECT_EQ(state.updated, 0);
  // A prompt that is nothing but an image placeholder is not counted; one with text after the
  // placeholder is, and it is kept whole.
  EXPECT_EQ(state.prompts, 2u);
  EXPECT_EQ(state.last_prompt, "[Image #1]\nfix this");
  // A custom title outranks prompts, including one that comes after it.
  EXPECT_EQ(state.title, "T");
}

}  // namespace
}  // namespace hk::sessions
