// Hand-written Codex rollouts against the session, chat and limits the interface should get.
#include <gtest/gtest.h>

#include "sessions/codex_records.h"
#include "sessions/session_json.h"
#include "sessions/transcript_reader.h"
#include "support/temp_home.h"
#include "support/log_capture.h"

namespace hk::sessions {
namespace {

using hk::testing::read_text;

class CodexGolden : public ::testing::TestWithParam<std::string> {};

// The limits are read from the shared context and not from the session, so they are compared as a
// third part beside session and chat.
TEST_P(CodexGolden, MatchesTheExpectedSession) {
  const std::string name = GetParam();
  const std::string dir = std::string(HK_TEST_FIXTURES_DIR) + "/sessions/codex/";
  SessionState state = new_session_state(AgentKind::Codex, "/t/" + name + ".jsonl");
  // The loop below dereferences chat, so it must hold a list before parsing starts.
  state.chat.emplace();
  std::set<std::string> seen;
  std::optional<CodexLimits> limits;
  ParseContext context{"/h", seen, limits};
  parse_transcript_lines(state, read_text(dir + name + ".jsonl"), context);
  Json expected = Json::parse(read_text(dir + name + ".json"));
  Json chat = Json::array();
  for (const ChatItem& item : *state.chat) chat.push_back(chat_item_json(item));
  EXPECT_EQ(session_json(state), expected["session"]) << session_json(state).dump(2);
  EXPECT_EQ(chat, expected["chat"]) << chat.dump(2);
  EXPECT_EQ(codex_limits_json(limits), expected["limits"]);
  EXPECT_EQ(state.bad_lines, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rollouts, CodexGolden, ::testing::Values("rollout-main", "rollout-older"));

// Builds one complete line with its newline. Only the secondary window is given, 10080 minutes or
// seven days, so the primary one must stay unset.
std::string token_count(const char* time, double used) {
  return Json{{"timestamp", time},
              {"type", "event_msg"},
              {"payload",
               {{"type", "token_count"},
                {"rate_limits", {{"secondary", {{"used_percent", used}, {"window_minutes", 10080}}}}}}}}
             .dump() +
         "\n";
}

// Two sessions share one context, so their limits compete. The 12:00 line with 30 must beat the
// 09:00 line with 90 both ways round; keeping the last one read or the highest use would fail.
TEST(CodexRecords, TheNewestLimitsWinInEitherReadOrder) {
  const std::string newer = token_count("2025-03-01T12:00:00Z", 30);
  const std::string older = token_count("2025-03-01T09:00:00Z", 90);
  for (bool newer_first : {true, false}) {
    SCOPED_TRACE(newer_first);
    // Fresh for each order, or the winner of the first pass would decide the second.
    std::set<std::string> seen;
    std::optional<CodexLimits> limits;
    ParseContext context{"/h", seen, limits};
    SessionState a = new_session_state(AgentKind::Codex, "/t/rollout-a.jsonl");
    SessionState b = new_session_state(AgentKind::Codex, "/t/rollout-b.jsonl");
    parse_transcript_lines(a, newer_first ? newer : older, context);
    parse_transcript_lines(b, newer_first ? older : newer, context);
    ASSERT_TRUE(limits);
    EXPECT_FALSE(limits->primary);
    ASSERT_TRUE(limits->secondary);
    EXPECT_EQ(limits->secondary->used, 30);
  }
}

TEST(CodexRecords, CommandTextsAndUnknownItems) {
  // A shell wrapper is reduced to the script it runs, while other commands are joined with spaces.
  // A bare array is accepted as well, and a value that is no command gives empty text.
  EXPECT_EQ(codex_command_text(Json::parse(R"({"command":["zsh","-lc","git status"]})")), "git status");
  EXPECT_EQ(codex_command_text(Json::parse(R"({"cmd":"ls"})")), "ls");
  // The j delimiter is needed because the JSON itself contains )", which would end a plain raw
  // string.
  EXPECT_EQ(codex_command_text(Json::parse(R"j(["python","-c","print(1)"])j")), "python -c print(1)");
  EXPECT_EQ(codex_command_text(Json::parse("5")), "");
  SessionState state = new_session_state(AgentKind::Codex, "/t/rollout-x.jsonl");
  std::set<std::string> seen;
  std::optional<CodexLimits> limits;
  ParseContext context{"/h", seen, limits};
  hk::testing::capture_log();
  // The last line answers call "zz", which no earlier line made, and its failure is still logged.
  parse_transcript_lines(state,
                         "{\"type\":\"response_item\",\"payload\":{\"type\":\"odd_item\"}}\n"
                         "{\"type\":\"response_item\",\"payload\":{\"type\":\"odd_item\"}}\n"
                         "{\"type\":\"response_item\",\"payload\":{\"type\":\"function_call_output\",\"call_id\":\"zz\","
                         "\"output\":\"Process exited with code 2\\nboom\"}}\n",
                         context);
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("sessions: unknown Codex response item \"odd_item\" in rollout-x.jsonl (keys: type), skipped"),
            std::string::npos);
  // Both odd items share one entry, and the known output type adds none.
  EXPECT_EQ(seen.size(), 1u);
  ASSERT_FALSE(state.log.empty());
  // The exit code is taken from the output's text, and only the first line is shown, so "boom" is
  // left out.
  EXPECT_EQ(state.log.back().text, "  ✗ exit 2: Process exited with code 2");
}

}  // namespace
}  // namespace hk::sessions
