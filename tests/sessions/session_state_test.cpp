// The limits and repeat checks of a session's rounds, prompts and turns.
#include <gtest/gtest.h>

#include "sessions/session_state.h"
#include "sessions/tool_calls.h"

namespace hk::sessions {
namespace {

SessionState claude_state() {
  SessionState state;
  state.agent = AgentKind::Claude;
  // The chat is optional and empty by default, so it is created here; the tests below reach
  // through it without checking.
  state.chat.emplace();
  return state;
}

TEST(SessionState, TheSixtyFirstRoundDropsTheFirst) {
  SessionState state = claude_state();
  for (int i = 1; i <= 61; ++i) {
    add_user_prompt(state, "prompt " + std::to_string(i), false, i * 1000);
    // Ending the turn makes the next prompt open a new round. Without this, the prompts would pile
    // up as follow-ups of the first.
    finish_turn(state, false, std::nullopt);
  }
  ASSERT_EQ(state.rounds.size(), 60u);
  EXPECT_EQ(state.rounds_cut, 1u);
  EXPECT_EQ(state.rounds.front().prompt, "prompt 2");
  EXPECT_EQ(state.rounds.back().prompt, "prompt 61");
  EXPECT_EQ(state.prompts, 61u);
  // Round numbers count from the start of the session and do not shift when old rounds go: one cut
  // plus sixty kept gives 61, although the last index is 59.
  EXPECT_EQ(state.chat->back().round, 61u);
  add_agent_text(state, "answer", "⏺ ");
  EXPECT_EQ(state.chat->back().round, 61u);
}

TEST(SessionState, TheThirteenthFollowUpIsCountedButNotStored) {
  SessionState state = claude_state();
  add_user_prompt(state, "start", false, 1000);
  // No turn is finished in between, so all thirteen prompts join the first round.
  for (int i = 1; i <= 13; ++i) add_user_prompt(state, "more " + std::to_string(i), false, 1000 + i);
  ASSERT_EQ(state.rounds.size(), 1u);
  const Round& round = state.rounds.front();
  EXPECT_EQ(round.follow_ups.size(), 12u);
  EXPECT_EQ(round.follow_ups.back(), "more 12");
  // The prompt that no longer fits still moves the round's time to 1000 + 13, raises the count to
  // 14, and appears in the chat, log and events.
  EXPECT_EQ(round.updated, 1013);
  EXPECT_EQ(state.prompts, 14u);
  EXPECT_EQ(state.chat->back().text, "more 13");
  EXPECT_EQ(state.log.back().text, "› more 13");
  // Events are kept newest first, unlike the log and the chat, where the newest is at the back.
  EXPECT_EQ(state.events.front().text, "You: more 13");
}

TEST(SessionState, AnInterruptedTurnContinuesItsRound) {
  SessionState state = claude_state();
  add_user_prompt(state, "build it", false, 1000);
  finish_turn(state, true, 1500);
  interrupt_turn(state, 2000);
  EXPECT_EQ(state.turn, TurnState::Interrupted);
  EXPECT_EQ(state.log.back().text, "Interrupted by you");
  // After a finished turn this would normally open a new round. The interruption is what makes it
  // a follow-up.
  add_user_prompt(state, "go on", false, 3000);
  ASSERT_EQ(state.rounds.size(), 1u);
  EXPECT_EQ(state.rounds.front().follow_ups, std::vector<std::string>{"go on"});
  EXPECT_EQ(state.turn, TurnState::Working);
  // The same text at the same time is stored again, because the flag for skipping repeats is
  // false.
  add_user_prompt(state, "go on", false, 3000);
  EXPECT_EQ(state.rounds.front().follow_ups.size(), 2u);
}

TEST(SessionState, RepeatedPromptsAreSkippedOnlyWhenAsked) {
  SessionState state = claude_state();
  state.agent = AgentKind::Codex;
  add_user_prompt(state, " same ", true, 1);
  // The comparison ignores surrounding spaces, so " same " and "same" count as one prompt.
  add_user_prompt(state, "same", true, 2);
  EXPECT_EQ(state.prompts, 1u);
  add_user_prompt(state, " \n\t ", true, 3);
  EXPECT_EQ(state.prompts, 1u);
  add_user_prompt(state, "same", false, 4);
  EXPECT_EQ(state.prompts, 2u);
  // A Codex prompt while no task runs starts a new round even after a tool call.
  state.turn = TurnState::Tool;
  add_user_prompt(state, "other", true, 5);
  // Each of the three counted prompts, "same", "same" and "other", opened a round of its own.
  EXPECT_EQ(state.rounds.size(), 3u);
}

TEST(SessionState, FinishAndFailRules) {
  SessionState state = claude_state();
  add_user_prompt(state, "x", false, 1);
  finish_turn(state, true, 2);
  // Finishing a turn that is already done adds no second "done" event.
  finish_turn(state, true, 3);
  EXPECT_EQ(std::count_if(state.events.begin(), state.events.end(), [](auto& e) { return e.kind == "done"; }), 1);
  fail_turn(state, "boom\nsecond line", 4);
  // Only the first line of an error is kept, so both failures read "boom". The chat shows it once,
  // while the log and the events record both.
  fail_turn(state, "boom", 5);
  EXPECT_EQ(state.error, std::optional<std::string>("boom"));
  EXPECT_EQ(std::count_if(state.chat->begin(), state.chat->end(), [](auto& c) { return c.kind == "err"; }), 1);
  EXPECT_EQ(std::count_if(state.log.begin(), state.log.end(), [](auto& l) { return l.kind == "err"; }), 2);
  EXPECT_EQ(std::count_if(state.events.begin(), state.events.end(), [](auto& e) { return e.kind == "fail"; }), 2);
  // A finish arriving after a failure must not hide it, so the turn stays in error.
  finish_turn(state, true, 6);
  EXPECT_EQ(state.turn, TurnState::Error);
  add_agent_text(state, "  same text ", "");
  EXPECT_FALSE(add_agent_text(state, "same text", ""));
}

TEST(SessionState, RingsKeepTheirLimits) {
  SessionState state = claude_state();
  for (int i = 0; i < 150; ++i) push_log(state, "t", std::to_string(i));
  for (int i = 0; i < 50; ++i) push_event(state, "info", std::to_string(i), i);
  for (int i = 0; i < 2005; ++i) push_chat(state, make_chat_item(state, "agent", std::to_string(i), i));
  EXPECT_EQ(state.log.size(), 120u);
  // The log keeps the last 120 of 150 entries, so "30" is the oldest left.
  EXPECT_EQ(state.log.front().text, "30");
  EXPECT_EQ(state.events.size(), 40u);
  EXPECT_EQ(state.events.front().text, "49");
  // Of 50 events the latest 40 remain, and since the newest is in front, the oldest one kept,
  // "10", is at the back.
  EXPECT_EQ(state.events.back().text, "10");
  EXPECT_EQ(state.chat->size(), 2000u);
  EXPECT_EQ(state.chat_cut, 5u);
  SessionState actions = claude_state();
  add_user_prompt(actions, "x", false, 1);
  for (int i = 0; i < 10; ++i) add_action(actions, "a" + std::to_string(i));
  // The two lists have separate limits: from a0 to a9 the session keeps the last six and the round
  // the last eight.
  EXPECT_EQ(actions.actions, (std::vector<std::string>{"a4", "a5", "a6", "a7", "a8", "a9"}));
  EXPECT_EQ(actions.rounds.back().actions.size(), 8u);
  EXPECT_EQ(actions.rounds.back().actions.front(), "a2");
}

}  // namespace
}  // namespace hk::sessions
