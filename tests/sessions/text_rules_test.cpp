// The small text rules the transcript readers rely on, as tables of cases.
#include <gtest/gtest.h>

#include "core/text.h"
#include "core/time.h"
#include "sessions/claude_records.h"
#include "sessions/session_state.h"
#include "sessions/tool_calls.h"
#include "sessions/tool_results.h"
#include "support/temp_home.h"

namespace hk::sessions {
namespace {

TEST(ToolResultText, IsTheStringOrTheTextPartsJoined) {
  struct Case {
    const char* json;
    const char* text;
  };
  // A bare string inside the list counts as a text part. Parts that are not text are skipped
  // without leaving an empty line, and any value other than a string or a list gives empty text.
  const Case cases[] = {
      {R"("whole file")", "whole file"},
      {R"([{"type":"text","text":"one"}])", "one"},
      {R"([{"type":"text","text":"one"},{"type":"image"},"two",{"type":"text","text":"three"}])", "one\ntwo\nthree"},
      {R"([{"type":"image"}])", ""},
      {R"([])", ""},
      {R"(null)", ""},
      {R"({"text":"not a list"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Json value = parse_json(c.json).value();
    EXPECT_EQ(tool_result_text(&value), c.text);
    // The view form takes its buffer from the caller. A fresh one for each case keeps earlier text
    // out, and both forms must give the same answer.
    std::string joined;
    EXPECT_EQ(tool_result_view(&value, joined), c.text);
  }
  EXPECT_EQ(tool_result_text(nullptr), "");
}

TEST(ParseRfc3339, ReadsTranscriptTimes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // A time without an offset is read as UTC, and a positive offset is subtracted: 03:04:05 at
  // +02:00 is 01:04:05 UTC, 7,200,000 ms earlier. Fractions are cut to milliseconds, not rounded,
  // so .1234567 gives 123, while .1 means 100. Unreadable offset minutes count as zero, but the
  // hour needs two digits. Times before 1970 are negative, and oversized years give no value
  // instead of overflowing.
  const Case cases[] = {
      {"2025-01-02T03:04:05Z", 1'735'787'045'000},
      {"2025-01-02T03:04:05.123456+02:00", 1'735'779'845'123},
      {"2025-01-02T03:04:05.1", 1'735'787'045'100},
      {"2025-01-02 03:04:05Z", 1'735'787'045'000},
      {"2025-1-02T03:04:05Z", std::nullopt},
      {"2025-01-02T03:04:05+0530", 1'735'787'045'000 - (5 * 60 + 30) * 60'000},
      {"2025-01-02T03:04:05+05", 1'735'787'045'000 - 5 * 3'600'000},
      {"2025-01-02T03:04:05+05:ab", 1'735'787'045'000 - 5 * 3'600'000},
      {"2025-01-02T03:04:05-01:00", 1'735'787'045'000 + 3'600'000},
      {"2025-01-02T03:04:05+", std::nullopt},
      {"2025-01-02T03:04", std::nullopt},
      {"1970-01-01T00:00:00Z", 0},
      {"2025-01-02T03:04:0xZ", std::nullopt},
      // The forms Jira and Azure DevOps write.
      {"2024-01-15T10:30:00.000+0000", 1'705'314'600'000},
      {"2024-01-15T10:30:00Z", 1'705'314'600'000},
      {"2024-01-15T10:30:00.5+05:30", 1'705'294'800'500},
      {"2024-01-15T05:00:00.500Z", 1'705'294'800'500},
      {"2024-01-15T10:30:00.123456Z", 1'705'314'600'123},
      {"2024-01-15T10:30:00.1234567Z", 1'705'314'600'123},
      {"2024-01-15", std::nullopt},
      {"2024-01-15T10:30", std::nullopt},
      {"1969-12-31T23:59:59Z", -1000},
      {"2024-01-15T10:30:00+5", std::nullopt},
      {"-2024-01-15T10:30:00Z", std::nullopt},
      {"99999999999999999999-01-01T00:00:00Z", std::nullopt},
      {"999999999999-99-99T99:99:99Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.ms);
  }
}

TEST(TruncateChars, CutsLongTextsWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  };
  const std::string fifty_a(50, 'a');
  // The limit counts characters, and the ellipsis uses one of them: 51 characters cut to 50 become
  // 49 letters and "…". Spaces just before the cut are dropped, so the third case ends up with
  // only 49 characters. A text exactly at the limit is left alone.
  const Case cases[] = {
      {fifty_a, 50, fifty_a},
      {fifty_a + "b", 50, std::string(49, 'a') + "…"},
      {std::string(48, 'a') + "   tail of it", 50, std::string(48, 'a') + "…"},
      {std::string(60, 'x'), 90, std::string(60, 'x')},
      {std::string(55, 'z') + "é", 55, std::string(54, 'z') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(truncate_chars(c.text, c.n), c.expected);
  }
}

TEST(FirstLine, TakesTheFirstNonBlankLine) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  };
  // Blank lines are skipped before anything is taken, and a carriage return does not stay on the
  // end of the line. The length limit applies last: 100 letters at 90 become 89 and the ellipsis.
  const Case cases[] = {
      {"  \n\r\n  hello there  \nsecond", 90, "hello there"},
      {"", 90, ""},
      {" \n\t\n", 90, ""},
      {"one\r\ntwo", 90, "one"},
      {std::string(100, 'q'), 90, std::string(89, 'q') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_line(c.text, c.n), c.expected);
  }
}

TEST(ModelName, ShowsClaudeModelIds) {
  // The date at the end is dropped and the version digits are joined with a dot. This needs the
  // family name right after "claude-"; where a number comes first, only that prefix is removed.
  // The family can be any word, as "fennec" shows, and an id without the prefix is returned
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"claude-opus-4-5-20251101", "Opus 4.5"},
      {"claude-sonnet-4-20250514", "Sonnet 4"},
      {"claude-haiku-4-5-20251001", "Haiku 4.5"},
      {"claude-3-5-sonnet-20241022", "3-5-sonnet-20241022"},
      {"opus", "opus"},
      {"claude-fennec-7", "Fennec 7"},
  };
  for (const auto& [id, shown] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(model_name(id), shown);
  }
}

TEST(IsLookOnlyCommand, ListsOnlyCommandsThatLook) {
  // Every command in a chain has to be harmless, and at least one has to look at something. cd and
  // echo are allowed but do not count as looking, so "echo done" is false while "echo hi; ls" is
  // true. Separators inside quotes do not split the line, brackets are ignored, and a program is
  // judged by its name without its folder. Wrappers such as timeout, env and nice are skipped, but
  // an option after nice makes the answer false.
  const std::pair<const char*, bool> cases[] = {
      {"git status | grep x", true},
      {"FOO=1 npm test", false},
      {"sudo rm -rf x", false},
      {"echo hi; ls", true},
      {"rm -rf x && ls", false},
      {"ls && rm -rf x", false},
      {"cd /tmp && make", false},
      {"cd /tmp && ls -la", true},
      {"echo done", false},
      {"", false},
      {"timeout 5 cat a.txt", true},
      {"/usr/bin/grep -r x .", true},
      {"cat file | sh", true},
      {"echo 'a; rm -rf /' && ls", true},
      {"(cd src && git log)", true},
      {"npm test || cat log", false},
      {"env A=1 nice tail -f log", true},
      {"nice -n 5 tail -f log", false},
  };
  for (const auto& [line, look] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(is_look_only_command(line), look);
  }
}

TEST(StripCd, DropsALeadingChangeOfFolder) {
  // Only a cd at the very start that is joined by && is removed, and only one of them. After a
  // semicolon the line is kept whole, because there the rest runs even if the cd fails.
  const std::pair<const char*, const char*> cases[] = {
      {"cd /tmp && make", "make"},
      {"  cd /tmp &&   make test", "make test"},
      {"cd /tmp; make", "cd /tmp; make"},
      {"make && cd x", "make && cd x"},
      {"cd /a && cd /b && ls", "cd /b && ls"},
  };
  for (const auto& [line, stripped] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(strip_cd(line), stripped);
  }
}

TEST(StepStatus, MapsEveryTextToAStatus) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"done", "done"},      {"completed", "done"}, {"active", "active"}, {"in_progress", "active"},
      {"deleted", std::nullopt}, {"cancelled", std::nullopt}, {"pending", "todo"}, {"", "todo"},
      {"whatever", "todo"},
  };
  for (const auto& [text, status] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(step_status(text), status);
  }
}

// One tool call per name in a fresh state, and the label, action and summary it leaves.
TEST(SummarizeClaudeTool, LabelsAndActionsPerToolName) {
  struct Case {
    const char* part;
    const char* log;
    std::vector<std::string> actions;
    const char* pending;
  };
  // The log label keeps a Bash command whole, while the action drops the leading cd or uses the
  // description if there is one. Tools that only manage steps leave no action, and their pending
  // text is then the label without its "⏺ " mark. For mcp names the action turns underscores into
  // spaces, and a long server name is left out of it.
  const Case cases[] = {
      {R"({"id":"a","name":"Bash","input":{"command":"cd /w/p && npm test"}})", "⏺ Bash(cd /w/p && npm test)",
       {"Run npm test"}, "Run npm test"},
      {R"({"id":"a","name":"Bash","input":{"command":"npm test","description":"Run the tests"}})",
       "⏺ Bash(npm test)", {"Run the tests"}, "Run the tests"},
      {R"({"id":"a","name":"Read","input":{"file_path":"/w/p/src/a.ts"}})", "⏺ Read(src/a.ts)", {"Read src/a.ts"},
       "Read src/a.ts"},
      {R"({"id":"a","name":"NotebookRead","input":{"notebook_path":"/h/n.ipynb"}})", "⏺ NotebookRead(~/n.ipynb)",
       {"Read ~/n.ipynb"}, "Read ~/n.ipynb"},
      {R"({"id":"a","name":"MultiEdit","input":{"file_path":"/elsewhere/x.c"}})", "⏺ MultiEdit(/elsewhere/x.c)",
       {"Edit /elsewhere/x.c"}, "Edit /elsewhere/x.c"},
      {R"({"id":"a","name":"Write","input":{"file_path":"/w/p/out.md","content":"x"}})", "⏺ Write(out.md)",
       {"Write out.md"}, "Write out.md"},
      {R"({"id":"a","name":"Grep","input":{"pattern":"TODO"}})", "⏺ Grep(TODO)", {"Search for TODO"},
       "Search for TODO"},
      {R"({"id":"a","name":"Glob","input":{"pattern":"**/*.ts"}})", "⏺ Glob(**/*.ts)", {"Find **/*.ts"},
       "Find **/*.ts"},
      {R"({"id":"a","name":"Task","input":{"description":"Explore the code"}})", "⏺ Task(Explore the code)",
       {"Explore the code"}, "Explore the code"},
      {R"({"id":"a","name":"Agent","input":{}})", "⏺ Task()", {"Run an agent"}, "Run an agent"},
      {R"({"id":"a","name":"WebFetch","input":{"url":"https://www.example.com/docs/a"}})",
       "⏺ WebFetch(example.com)", {"Read example.com"}, "Read example.com"},
      {R"({"id":"a","name":"WebSearch","input":{"query":"simdjson"}})", "⏺ WebSearch(simdjson)",
       {"Search the web for simdjson"}, "Search the web for simdjson"},
      {R"({"id":"a","name":"Skill","input":{"skill":"plugin:review"}})", "⏺ Skill", {"Use the review skill"},
       "Use the review skill"},
      {R"({"id":"a","name":"TodoWrite","input":{"todos":[]}})", "⏺ Update Todos", {}, "Update Todos"},
      {R"({"id":"a","name":"ExitPlanMode","input":{}})", "⏺ Plan ready", {"Plan ready"}, "Plan ready"},
      {R"({"id":"a","name":"AskUserQuestion","input":{}})", "⏺ Question for you", {"Question for you"},
       "Question for you"},
      {R"({"id":"a","name":"TaskCreate","input":{"subject":"Write docs"}})", "⏺ TaskCreate(Write docs)", {},
       "TaskCreate(Write docs)"},
      {R"({"id":"a","name":"TaskUpdate","input":{"taskId":"#3","status":"completed"}})",
       "⏺ TaskUpdate(#3 completed)", {}, "TaskUpdate(#3 completed)"},
      {R"({"id":"a","name":"TaskList","input":{}})", "⏺ TaskList", {}, "TaskList"},
      {R"({"id":"a","name":"mcp__github__create_issue","input":{}})", "⏺ github: create_issue",
       {"github: create issue"}, "github: create issue"},
      {R"({"id":"a","name":"mcp__a-very-long-server-name-here__get_it","input":{}})",
       "⏺ a-very-long-server-name-here: get_it", {"get it"}, "get it"},
      {R"({"id":"a","name":"mcp__solo","input":{}})", "⏺ solo: ", {"solo: "}, "solo: "},
      {R"({"id":"a","name":"mcp__ccd_turn__update_plan","input":{}})", "⏺ ccd_turn: update_plan", {},
       "ccd_turn: update_plan"},
      {R"({"id":"a","name":"Frobnicate","input":{"action_summary":"Frob it"}})", "⏺ Frobnicate", {"Frob it"},
       "Frob it"},
      {R"({"id":"a","name":"Frobnicate","input":{}})", "⏺ Frobnicate", {"Frobnicate"}, "Frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    SessionState state = SessionState{};
    // Paths are shortened against this folder and the "/h" passed below: /w/p/src/a.ts shows as
    // src/a.ts, /h/n.ipynb as ~/n.ipynb, and /elsewhere/x.c stays whole.
    state.cwd = "/w/p";
    summarize_claude_tool(state, Json::parse(c.part), std::nullopt, "/h");
    // This check stops the case early, since taking the last entry of an empty log would be
    // undefined behaviour.
    ASSERT_FALSE(state.log.empty());
    EXPECT_EQ(state.log.back().text, c.log);
    EXPECT_EQ(state.actions, c.actions);
    EXPECT_EQ(state.pending, std::optional<std::string>(c.pending));
    // The call's id is kept in every case, including those that leave no action.
    EXPECT_EQ(state.pending_ids, std::vector<std::string>{"a"});
  }
}

TEST(TaskNotifications, ReadsFinishedBlocks) {
  EXPECT_TRUE(task_notifications("no blocks here").empty());
  // A block whose status is still running is not reported.
  EXPECT_TRUE(task_notifications("<task-notification><status>running</status><task-id>1</task-id>").empty());
  // A block ends where the next one opens, so closing tags are not required and t1 is not mixed
  // with u2. The second block has no status and still counts; the third has a final status but no
  // id, so it is left out.
  auto found = task_notifications(
      "x<task-notification><task-id> t1 </task-id><status>completed</status>"
      "<task-notification><tool-use-id>u2</tool-use-id><task-notification><status>failed</status>");
  EXPECT_EQ(found, (std::vector<TaskNotification>{{"", "t1"}, {"u2", ""}}));
}

TEST(BackgroundTaskId, ReadsAsyncAndBackgroundResults) {
  EXPECT_EQ(background_task_id(nullptr), std::nullopt);
  Json async = Json::parse(R"({"isAsync":true})");
  // An empty id differs from no id: the call is known to be asynchronous, but nothing names its
  // task.
  EXPECT_EQ(background_task_id(&async), std::optional<std::string>(""));
  Json agent = Json::parse(R"({"isAsync":true,"agentId":"ag1","taskId":"t1"})");
  // When both ids are present, the agent's id wins over the task's.
  EXPECT_EQ(background_task_id(&agent), std::optional<std::string>("ag1"));
  Json empty = Json::parse(R"({"backgroundTaskId":""})");
  // Without the async flag, an empty background id means there is no background task.
  EXPECT_EQ(background_task_id(&empty), std::nullopt);
  Json bg = Json::parse(R"({"backgroundTaskId":"b7"})");
  EXPECT_EQ(background_task_id(&bg), std::optional<std::string>("b7"));
}

TEST(ResultLine, TakesBashOutputFirst) {
  Json silent = Json::parse(R"({"stdout":"  \n","stderr":""})");
  // For Bash the structured output decides, so the text argument is ignored even when both streams
  // are blank.
  EXPECT_EQ(result_line("Bash", &silent, "ignored"), "(no output)");
  Json err = Json::parse(R"({"stdout":"","stderr":"warn: x\nmore"})");
  // Error output is used only because stdout is empty, and just its first line is shown.
  EXPECT_EQ(result_line("Bash", &err, ""), "warn: x");
  EXPECT_EQ(result_line("Grep", nullptr, "\nFound 3 files\n"), "Found 3 files");
  // The "(no output)" note does not appear for this tool, whose empty text stays empty.
  EXPECT_EQ(result_line("Grep", nullptr, ""), "");
}

}  // namespace
}  // namespace hk::sessions
