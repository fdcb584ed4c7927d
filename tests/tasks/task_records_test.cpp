/*
 * Pins down the stored form of the task file through its two directions, tasks_file_text and
 * parse_tasks_file, plus task_json for a single task. Absent keys take defaults and unknown keys
 * are ignored, but a wrong type, an out-of-range number or a repeated key makes the reader refuse
 * the entire file with an error text. Writing is deterministic, with a fixed key order and layout.
 */
#include "tasks/task_records.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

TEST(TaskRecords, EmptyStoreIsWrittenWithDefaultsAndNoFinalNewline) {
  EXPECT_EQ(tasks_file_text(TasksFile{}),
            "{\n  \"settings\": {\n    \"auto\": true,\n    \"claudeMode\": \"auto\"\n  },\n  \"tasks\": [],\n"
            "  \"dismissed\": [],\n  \"notes\": []\n}");
}

TEST(TaskRecords, MissingKeysTakeTheirDefaults) {
  struct Case {
    const char* text;
  };
  // Leaving out the whole settings object and giving an empty one must come to the same result.
  for (const Case& c : {Case{"{}"}, Case{"{\"tasks\": []}"}, Case{"{\"settings\": {}}"}}) {
    SCOPED_TRACE(c.text);
    auto file = parse_tasks_file(c.text);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(*file, TasksFile{});
    EXPECT_TRUE(file->settings.auto_start);
    EXPECT_EQ(file->settings.claude_mode, "auto");
  }
}

TEST(TaskRecords, TaskWithOnlyAnIdLoadsWithEveryOtherFieldAtItsDefault) {
  // The unknown key must neither cause an error nor change the loaded task.
  auto file = parse_tasks_file(R"({"tasks": [{"id": "hk-1-1", "unknown": [1, 2]}]})");
  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->tasks.size(), 1u);
  Task expected;
  expected.id = "hk-1-1";
  EXPECT_EQ(file->tasks[0], expected);
}

TEST(TaskRecords, AFullTaskReadsBackUnchanged) {
  // Optional fields are filled and lists hold an entry, so a field lost in writing or reading
  // shows up as a difference after the round trip.
  Task t;
  t.id = "hk-abc-3";
  t.project = "/p";
  t.cwd = "/p/wt";
  t.agent = "codex";
  t.prompt = "Fix it\nplease";
  t.title = "Fix it";
  t.plan_first = true;
  t.worktree = "/w";
  t.branch = "feature/x";
  t.base = "main";
  t.deps = {"hk-a-1"};
  t.state = "failed";
  t.phase = "work";
  t.session = "s-1";
  t.runs = 2;
  t.created = 10;
  t.updated = 20;
  t.started = 15;
  t.exit = -2;
  t.error = "bad";
  t.denied = 1;
  t.denied_tools = {"Bash"};
  t.result = "r";
  t.plan = "p";
  t.queued = {"later"};
  t.pid = 4242;
  t.parent = "session:claude:x";
  t.images = {"/i.png"};
  t.steer = {"go"};
  t.steer_read = 1;
  t.hold = true;
  Note n{"n-1-2", "hk-abc-3", "text", "md", true, false, 5, 6};
  TasksFile file{Settings{false, "acceptEdits"}, {t}, {"claude:s1"}, {n}};
  auto back = parse_tasks_file(tasks_file_text(file));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, file);
  // Writing the parsed copy again must give the same text, so loading and saving alone does not
  // alter a file.
  EXPECT_EQ(tasks_file_text(*back), tasks_file_text(file));
}

TEST(TaskRecords, WritesTheThirtyOneTaskKeysInOrder) {
  Json json = task_json(Task{});
  std::vector<std::string> keys;
  // Iterating shows the order in which keys will be written, which a comparison of two Json
  // objects might not reveal.
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project", "cwd", "agent", "prompt", "title", "planFirst",
                                            "worktree", "branch", "base", "deps", "state", "phase", "session",
                                            "runs", "created", "updated", "started", "exit", "error", "denied",
                                            "deniedTools", "result", "plan", "queued", "pid", "parent", "images",
                                            "steer", "steerRead", "hold"}));
}

TEST(TaskRecords, BadFilesAreRefusedWhole) {
  struct Case {
    const char* text;
    const char* error;  // a part of the reader's text
  };
  // The number rows sit outside the field's type: runs is unsigned, so -1 is refused, and exit is
  // a signed 32-bit value whose maximum is 2147483647, so 3000000000 does not fit. A null is
  // refused for state, although other fields such as error accept it.
  const Case cases[] = {
      {R"({"tasks": [{"id": "a", "id": "b"}]})", "duplicate field `id`"},
      {R"({"tasks": [{"runs": -1}]})", "expected u32"},
      {R"({"tasks": [{"exit": 3000000000}]})", "expected i32"},
      {R"({"tasks": [{"state": null}]})", "invalid type: null"},
      {R"({"settings": null})", "expected struct Settings"},
      {R"({"notes": {}})", "expected a sequence"},
      {R"({"tasks": []} trailing)", ""},
      {R"([1])", "expected struct TasksFile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto file = parse_tasks_file(c.text);
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().find(c.error), std::string::npos) << file.error();
  }
}

}  // namespace
}  // namespace hk
