/*
 * Checks how an agent's output lines become run state and, in the end, a task's outcome. The
 * RunRecords tests feed single JSON lines straight into a RunReadState, with no process involved.
 * The RunEnd tests let fake agents play a script through start_run and look at the stored task.
 * There the script must be written before the run starts, and the task is read only after waiting
 * for the state or session in question.
 */
#include "tasks/run_output.h"

#include <gtest/gtest.h>

#include "run_fixture.h"
#include "tasks/run_control.h"
#include "tasks/run_start.h"

namespace hk {
namespace {
using testing::read_text;
using testing::RunHome;

// A line that does not parse is passed on as a null record instead of being dropped, so the
// reader's handling of it is tested too.
LineOutcome feed(RunReadState& state, const std::string& line) {
  auto parsed = parse_json(line);
  return read_run_record(state, parsed ? &*parsed : nullptr);
}

// One state carries through the whole test, so each check depends on the records fed before it.
TEST(RunRecords, ResultsErrorsDenialsAndPlans) {
  RunReadState s;
  // The error text falls back step by step: an empty result gives way to the subtype, and with
  // neither present it is the plain word "error".
  feed(s, R"({"type":"result","is_error":true,"result":"","subtype":"error_max_turns"})");
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.error, "error_max_turns");
  feed(s, R"({"type":"result","is_error":true})");
  EXPECT_EQ(s.error, "error");
  // A later good result clears the failure, and its text is trimmed.
  feed(s, R"({"type":"result","is_error":false,"result":"  fine  "})");
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.result, "fine");
  // Only the first line with text is kept, so "\n  boom\nmore" becomes "boom".
  feed(s, R"({"type":"turn.failed","error":{"message":"\n  boom\nmore"}})");
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.error, "boom");

  // Ten entries: T0 to T6, a plan, a second T1 and a bare number. They count as nine denials,
  // while the list of names stops at six and does not repeat T1.
  std::string denials;
  for (int i = 0; i < 7; ++i) denials += (i ? "," : "") + std::string(R"({"tool_name":"T)") + std::to_string(i) + "\"}";
  denials += R"(,{"tool_name":"ExitPlanMode","tool_input":{"plan":"  the plan  "}},{"tool_name":"T1"},7)";
  auto outcome = feed(s, R"({"type":"result","permission_denials":[)" + denials + R"(],"session_id":"s1"})");
  EXPECT_EQ(s.denied, 9u);
  EXPECT_EQ(s.denied_tools, (std::vector<std::string>{"T0", "T1", "T2", "T3", "T4", "T5"}));
  EXPECT_EQ(s.plan, "the plan");
  EXPECT_TRUE(outcome.more_turns && outcome.new_session);
  // The same session id again is not a new session, and a result without denials sets the count
  // back to 0.
  EXPECT_FALSE(feed(s, R"({"type":"result","session_id":"s1"})").new_session);
  EXPECT_EQ(s.denied, 0u);
  // Five result records were fed; the turn.failed record between them adds no turn.
  EXPECT_EQ(s.turns, 5u);
}

TEST(RunRecords, BackgroundWorkStartsAndFinishes) {
  RunReadState s;
  // Background work is announced in two shapes, a backgroundTaskId or isAsync with an agentId.
  // Both end up as a pair of tool id and task id.
  feed(s, R"({"type":"user","tool_use_result":{"backgroundTaskId":"b1"},"message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})");
  feed(s, R"({"type":"user","toolUseResult":{"isAsync":true,"agentId":"a2"},"message":{"content":[{"type":"tool_result","tool_use_id":"t2"}]}})");
  ASSERT_EQ(s.waiting_items, (std::vector<BackgroundItem>{{"t1", "b1"}, {"t2", "a2"}}));
  EXPECT_EQ(s.pending_notes, (std::vector<std::string>{"background work started (tool t1, task b1)",
                                                       "background work started (tool t2, task a2)"}));
  s.pending_notes.clear();
  // This notice names only the task, so b1 is matched by task id and the tool in the note stays
  // empty.
  feed(s, R"({"type":"user","message":{"content":"<task-notification><task-id>b1</task-id><status>completed</status></task-notification>"}})");
  EXPECT_EQ(s.pending_notes, (std::vector<std::string>{"background work finished (tool , task b1), 1 still running"}));
  s.pending_notes.clear();
  // Here the tool id decides: t2 is removed although the record says task x and the item was
  // stored with a2.
  feed(s, R"({"type":"system","subtype":"task_notification","tool_use_id":"t2","task_id":"x","status":"completed"})");
  EXPECT_TRUE(s.waiting_items.empty());
  EXPECT_EQ(s.pending_notes,
            (std::vector<std::string>{"stream system task_notification task x tool t2 completed",
                                      "background work finished (tool t2, task x), 0 still running"}));
  s.pending_notes.clear();
  // The same system record twice in a row leaves a single note.
  feed(s, R"({"type":"system","subtype":"hook_started"})");
  feed(s, R"({"type":"system","subtype":"hook_started"})");
  EXPECT_EQ(s.pending_notes, (std::vector<std::string>{"stream system hook_started"}));
  feed(s, R"({"type":"user","isReplay":true,"message":{"content":[{"type":"text","text":"hi"}]}})");
  EXPECT_EQ(s.replays, 1u);
  feed(s, R"({"type":"assistant"})");
  EXPECT_TRUE(s.mid_turn);
  // An unreadable line does not end the turn.
  feed(s, "not json");
  EXPECT_TRUE(s.mid_turn);
}

// Each row: the fake's script, the state and error the task ends with.
TEST(RunEnd, StatesAndErrorPrecedence) {
  // An empty exit means the process ended by a signal and has no exit code.
  struct Row {
    std::string name, agent, script, state;
    std::optional<std::string> error;
    std::optional<std::int32_t> exit;
  };
  const std::string init = "emit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}\n";
  // The agent's own error record comes before stderr text, and stderr before the exit code or
  // signal. "Quota hit" therefore wins over "last words", and a run can fail with exit 0. The
  // blank last stderr line is passed over, and the byte \377 is stored as U+FFFD.
  std::vector<Row> rows = {
      {"result error", "claude", "read\n" + init + "emit {\"type\":\"result\",\"is_error\":true,\"result\":\"Quota hit\\nlater\"}\nreadall\nstderr last words\n", "failed", "Quota hit", 0},
      {"subtype", "claude", "read\nemit {\"type\":\"result\",\"is_error\":true,\"subtype\":\"error_during_execution\"}\nreadall\n", "failed", "error_during_execution", 0},
      {"stderr line", "claude", "read\nstderr Warning: slow\nstderr Error: no network \377\nstderr   \nexit 1\n", "failed", "Error: no network \uFFFD", 1},
      {"exit code", "claude", "read\nexit 3\n", "failed", "claude exited with code 3", 3},
      {"signal", "claude", "read\nsignal KILL\n", "failed", "claude was stopped by a signal", std::nullopt},
      {"error record", "codex", "readall\nemit {\"type\":\"error\",\"message\":\"bad key\"}\nexit 1\n", "failed", "bad key", 1},
      {"turn failed", "codex", "readall\nemit {\"type\":\"turn.failed\",\"error\":{\"message\":\"limit\"}}\n", "failed", "limit", 0},
      {"plan", "claude", "read\nemit {\"type\":\"result\",\"is_error\":false,\"permission_denials\":[{\"tool_name\":\"ExitPlanMode\",\"tool_input\":{\"plan\":\"Step 1\"}}]}\nreadall\n", "plan", std::nullopt, 0},
      {"done", "codex", "readall\nemit {\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"ok\"}}\n", "done", std::nullopt, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh fixture for each row keeps recordings and log apart; its destructor waits for the
    // run before the next row begins.
    RunHome h;
    h.add("hk-e", row.agent, "done");
    // Tasks are added in the work phase, so the plan row has to switch before its run starts.
    if (row.state == "plan") h.edit("hk-e", [](Task& t) { t.phase = "plan"; });
    h.script(row.script);
    ASSERT_TRUE(start_run("hk-e", std::nullopt));
    ASSERT_TRUE(h.ends("hk-e", {row.state})) << h.task("hk-e").state;
    Task t = h.task("hk-e");
    EXPECT_EQ(t.error, row.error);
    EXPECT_EQ(t.exit, row.exit);
    if (row.state == "plan") {
      EXPECT_EQ(t.plan, "Step 1");
    }
    if (row.name == "stderr line") {
      EXPECT_NE(h.log().find("tasks: hk-e stderr: Warning: slow | Error: no network \uFFFD"), std::string::npos);
    }
  }
}

// The background child keeps the output pipe open, so end of file does not come when the agent
// exits. The task must end all the same.
TEST(RunEnd, BadBytesAndABackgroundChildHoldingTheOutputDoNotKeepTheTaskRunning) {
  RunHome h;
  h.add("hk-b", "claude", "done");
  h.script("read\nbytes\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-\377\"}\nbackground\n"
           "emit {\"type\":\"result\",\"is_error\":false,\"result\":\"r\"}\nreadall\n");
  ASSERT_TRUE(start_run("hk-b", std::nullopt));
  ASSERT_TRUE(h.ends("hk-b", {"done"})) << h.task("hk-b").state;
  Task t = h.task("hk-b");
  EXPECT_EQ(t.session, "s-\uFFFD");
  EXPECT_EQ(t.result, "r");
  auto bg = testing::written_pid(h.rec / "claude-bg.pid");
  ASSERT_TRUE(bg);
  // Were the child already gone, the test would show nothing about a held pipe. It is killed by
  // hand because the fixture's cleanup looks only at tasks that still have a pid.
  EXPECT_FALSE(testing::process_gone(*bg)) << "the background child still holds the output";
  ::kill(*bg, SIGKILL);
}

TEST(RunEnd, UnreadSteeringIsQueuedAndSentWithTheNextRun) {
  RunHome h;
  h.add("hk-q", "claude", "done");
  h.edit("hk-q", [](Task& t) { t.queued = {"older"}; });
  // The first run reads its message, stops reading its input, and only then names its session,
  // so once the session shows nothing reads the pipe any more; it ends later.
  h.script("read\nclosein\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-q\"}\nsleep 1\n", 1);
  // The second script is for the run that the queued messages start by themselves; the test calls
  // start_run only once.
  h.script("read\nemit {\"type\":\"result\",\"is_error\":false}\nreadall\n", 2);
  ASSERT_TRUE(start_run("hk-q", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-q").session == "s-q"; }));
  // Written into a pipe nobody reads any more: the message waits for the next run.
  EXPECT_EQ(deliver_steer("hk-q", "steer one"), "queued");
  // The new message goes behind the older one. This is read while the first run still sleeps,
  // since the next run empties the queue.
  EXPECT_EQ(h.task("hk-q").queued, (std::vector<std::string>{"older", "steer one"}));
  // Waiting for the second run first keeps the check below from accepting the end of the first.
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-q").runs == 2; }));
  ASSERT_TRUE(h.ends("hk-q", {"done"}));
  auto runs = h.runs_of("claude");
  ASSERT_EQ(runs.size(), 2u);
  // The order of the recorded files is not relied on: the second run is the one whose input
  // contains "older".
  std::string second_input = read_text(RunHome::with(runs[0], ".stdin")).find("older") != std::string::npos
                                 ? read_text(RunHome::with(runs[0], ".stdin"))
                                 : read_text(RunHome::with(runs[1], ".stdin"));
  // Both queued messages arrive as one user message, joined by a blank line.
  EXPECT_EQ(second_input, user_message_json("older\n\nsteer one"));
  EXPECT_TRUE(h.task("hk-q").queued.empty());
  EXPECT_NE(h.log().find("tasks: hk-q sending the queued message"), std::string::npos);
}

}  // namespace
}  // namespace hk
