// The session records the interface receives go through their one declaration and back.
#include "sessions/session_json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/record_round_trip.h"
#include "support/temp_home.h"

namespace hk::sessions {
namespace {

using hk::testing::expect_reads_back;

// The golden views hold every published field of real transcripts' sessions, chats and limits.
TEST(SessionJson, TheGoldenViewsReadBackThroughTheDeclarations) {
  const std::string dir = std::string(HK_TEST_FIXTURES_DIR) + "/sessions/";
  // Both agents are covered, since their transcripts differ but share the same record
  // declarations.
  for (const char* name : {"claude/chat_tokens", "claude/tools_edits", "claude/plans_questions",
                           "claude/background_tasks", "claude/notices", "codex/rollout-main", "codex/rollout-older"}) {
    SCOPED_TRACE(name);
    Json golden = Json::parse(hk::testing::read_text(dir + name + ".json"));
    expect_reads_back<SessionState>(golden["session"]);
    expect_reads_back<std::deque<ChatItem>>(golden["chat"]);
    // Not every golden file has limits, so the key is looked up first.
    if (golden.contains("limits")) expect_reads_back<std::optional<CodexLimits>>(golden["limits"]);
  }
}

TEST(SessionJson, EnumsTravelAsNamesAndOddNumbersAsNull) {
  SessionState s;
  s.id = "codex:x";
  s.agent = AgentKind::Codex;
  s.turn = TurnState::Interrupted;
  // File and log entries travel as bare arrays, not objects, so the order of their fields is part
  // of the format: {"a.txt", 3, 1} becomes ["a.txt",3,1].
  s.files = {{"a.txt", 3, 1}};
  s.log = {{"info", "started"}};
  Json json = session_json(s);
  EXPECT_EQ(json["agent"], "codex");
  EXPECT_EQ(json["turn"], "interrupted");
  EXPECT_EQ(to_compact(json["files"]), R"([["a.txt",3,1]])");
  EXPECT_EQ(to_compact(json["log"]), R"([["info","started"]])");
  auto back = read_record<SessionState>(json);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->agent, AgentKind::Codex);
  EXPECT_EQ(back->turn, TurnState::Interrupted);

  // JSON has no NaN or infinity, so both are written as null.
  CodexLimits limits{LimitWindow{NAN, INFINITY, 5}, std::nullopt, 9};
  const char* text = R"({"primary":{"used":null,"windowMinutes":null,"resetsAt":5},"secondary":null,"at":9})";
  EXPECT_EQ(to_compact(codex_limits_json(limits)), text);
  auto read = parse_record<CodexLimits>(text);
  ASSERT_TRUE(read) << read.error();
  // A null comes back according to the field: used turns into NaN, while window_minutes becomes
  // empty. The infinity is therefore lost, but writing the record again gives the same text, which
  // is the property checked here.
  EXPECT_TRUE(std::isnan(read->primary->used));
  EXPECT_FALSE(read->primary->window_minutes);
  EXPECT_EQ(to_compact(codex_limits_json(*read)), text);

  // An unknown name is an error and not a silent default. The message lists the accepted names in
  // order, so adding or renaming a turn state changes this text.
  auto bad = read_record<SessionState>(Json{{"turn", "napping"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "unknown variant `napping`, expected one of `working`, `tool`, `plan`, `ended`, `interrupted`, `error`");
}

}  // namespace
}  // namespace hk::sessions
