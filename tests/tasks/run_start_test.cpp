/*
 * Checks how a task becomes an agent's command line and first input, and how a started run changes
 * the task. The first tests hand literal values to the builders, such as run_command, and start no
 * program. The later ones set up a RunHome, call start_run, wait for the end state with h.ends and
 * then compare the recorded arguments, input and environment with the task's fields and the log. A
 * script or environment entry has to be in place before start_run, and the records are complete
 * only after h.ends.
 */
#include "tasks/run_start.h"

#include <gtest/gtest.h>

#include <thread>

#include "run_fixture.h"
#include "tasks/notes.h"
#include "tasks/run_control.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::read_argv;
using testing::read_text;
using testing::RunHome;

// A final newline adds no empty last line: "a\nb\n" gives a and b. An empty line in the middle is
// kept, and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    // Without a closing newline the last line runs to the end of the text; pos then becomes size +
    // 1, which ends the loop.
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

TEST(RunMessages, StreamJsonUserLine) {
  EXPECT_EQ(user_message_json("say \"hi\"\nnow é"),
            "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"say "
            "\\\"hi\\\"\\nnow é\"}]},\"parent_tool_use_id\":null,\"session_id\":\"\"}\n");
}

TEST(RunMessages, LinksBlocksAndLoggedArguments) {
  // Plain links count as well as pictures. Angle brackets and the spaces just inside them are
  // dropped while the inner space stays, an empty target still yields an entry, and the unclosed
  // "(open" yields none.
  EXPECT_EQ(note_image_links("a ![x](/n/img-1.png) b [y](< /sp ace >) [z]() [w](open"),
            (std::vector<std::string>{"/n/img-1.png", "/sp ace", ""}));
  EXPECT_EQ(notes_block("text", {}), "text");
  EXPECT_EQ(notes_block("text", {"/a.png", "/b.png"}),
            "text\n\nAttached images (open them with the Read tool):\n- /a.png\n- /b.png");
  EXPECT_EQ(loggable_args({"-p", "two words", "/path with space", "x\u00a0y", "id"}),
            (std::vector<std::string>{"-p", "<prompt>", "/path with space", "<prompt>", "id"}));
}

TEST(RunCommandLine, ClaudeModesAndCodexForms) {
  Task task;
  task.agent = "claude";
  task.prompt = "Do it";
  task.phase = "plan";
  // An empty session means a fresh run, and an empty message means the task's own prompt is used.
  // An empty input means that the command has no first message, because the text is already among
  // the arguments.
  struct Row {
    std::string agent, phase, mode;
    std::optional<std::string> session, message;
    bool in_git;
    std::vector<std::string> args;
    std::optional<std::string> input;
  };
  const std::string plan = std::string(kPlanFirstInstruction);
  // The plan phase wins over the mode: row one asks for acceptEdits and still gets plan. Codex has
  // no such mode here, so it gets a read-only sandbox and the instruction appended to the prompt.
  // A resumed Codex run takes its text as the last argument, where "-n go" becomes " -n go" so
  // that it cannot be read as an option. An empty message still counts as a message and does not
  // fall back to "Do it".
  std::vector<Row> rows = {
      {"claude", "plan", "acceptEdits", {}, {}, true,
       {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--replay-user-messages", "--permission-mode", "plan"},
       user_message_json("Do it")},
      {"claude", "work", "acceptEdits", "s-1", {}, true,
       {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--replay-user-messages", "--permission-mode", "acceptEdits", "--resume", "s-1"},
       user_message_json("Do it")},
      {"claude", "work", "auto", {}, "Next", true,
       {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--replay-user-messages", "--permission-mode", "auto"},
       user_message_json("Next")},
      {"codex", "plan", "auto", {}, {}, false,
       {"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "-"}, "Do it" + plan},
      {"codex", "work", "auto", {}, {}, true, {"exec", "--json", "--sandbox", "workspace-write", "-"}, "Do it"},
      {"codex", "work", "auto", "t-1", "-n go", true,
       {"exec", "--json", "--sandbox", "workspace-write", "resume", "t-1", " -n go"}, std::nullopt},
      {"codex", "work", "auto", "t-1", "", false,
       {"exec", "--json", "--sandbox", "workspace-write", "--skip-git-repo-check", "resume", "t-1", ""},
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.agent + " " + row.phase + " " + row.mode);
    // One Task serves all rows, so agent, phase and session are set again each time; a session
    // left from an earlier row would turn a fresh run into a resumed one.
    task.agent = row.agent;
    task.phase = row.phase;
    task.session = row.session;
    RunCommand command = run_command(task, row.message, {}, row.mode, row.in_git);
    EXPECT_EQ(command.args, row.args);
    EXPECT_EQ(command.first_message, row.input);
    EXPECT_EQ(command.keep_input, row.agent == "claude");
  }
}

TEST(RunCommandLine, NotesAndPicturesGoWithTheMessage) {
  Task task;
  task.agent = "claude";
  task.phase = "work";
  // A prompt of spaces only adds nothing, so the expected message starts with the note text and
  // has no blank lines before it.
  task.prompt = "   ";
  task.images = {"/cfg/notes/img-a.png", "/elsewhere/pic.png"};
  TickedNotes notes{{"n1"}, "note text", {"/cfg/notes/img-b.png"}};
  RunCommand claude = run_command(task, std::nullopt, notes, "auto", true);
  EXPECT_EQ(claude.first_message,
            user_message_json("note text\n\nAttached images (open them with the Read tool):\n- "
                              "/cfg/notes/img-a.png\n- /elsewhere/pic.png\n- /cfg/notes/img-b.png"));
  // The last two arguments open up the folder that holds img-a.png and img-b.png, which the
  // message tells the agent to read.
  EXPECT_EQ(std::vector<std::string>(claude.args.end() - 2, claude.args.end()),
            (std::vector<std::string>{"--add-dir", "/cfg/notes"}));

  // With a message, the task's own pictures stay out of the message.
  RunCommand message = run_command(task, std::string("Go on"), notes, "auto", true);
  EXPECT_EQ(message.first_message,
            user_message_json("Go on\n\nnote text\n\nAttached images (open them with the Read tool):\n- "
                              "/cfg/notes/img-b.png"));

  // A fresh Codex run takes the pictures as arguments and the text as it is.
  task.agent = "codex";
  task.prompt = "Look";
  RunCommand codex = run_command(task, std::nullopt, notes, "auto", true);
  // Each picture gets its own -i, the task's pictures before those of the notes, and all of them
  // come ahead of the other options. The closing "-" makes Codex read the prompt from its input.
  EXPECT_EQ(codex.args, (std::vector<std::string>{"exec", "-i", "/cfg/notes/img-a.png", "-i", "/elsewhere/pic.png", "-i",
                                                  "/cfg/notes/img-b.png", "--json", "--sandbox", "workspace-write",
                                                  "-"}));
  EXPECT_EQ(codex.first_message, "Look\n\nnote text");
}

TEST(RunStart, ClaudeRunGetsItsArgumentsEnvironmentAndFirstLineAndEndsDone) {
  RunHome h;
  h.add("hk-1", "claude");
  h.edit("hk-1", [](Task& t) { t.prompt = "Fix \"it\"\nnow"; });
  {
    // The inner scope gives the lock back before start_run works on the same tasks.
    auto s = lock_tasks();
    // The two numbers at the end rank n1 and n2 in opposite ways to show that insertion order does
    // not decide: "second" is expected before "first note". The spaces around the first note are
    // trimmed, and the unticked n3 stays out.
    s->notes.push_back(Note{"n1", "hk-1", "text", "  first note  ", true, false, 1, 2});
    s->notes.push_back(Note{"n2", "hk-1", "text", "second", true, false, 2, 1});
    s->notes.push_back(Note{"n3", "hk-1", "text", "not ticked", false, false, 3, 0});
  }
  // The fake agent answers after one line of input and then reads until its input ends. The run
  // can therefore reach done only if the input is closed once the result has arrived.
  h.script("read\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"@SID@\"}\nemit "
           "{\"type\":\"assistant\"}\nemit {\"type\":\"result\",\"result\":\"All fixed\",\"is_error\":false,"
           "\"session_id\":\"@SID@\"}\nreadall\n");
  // This value replaces @SID@ in both emitted lines. It must be set before the start, because the
  // child takes its environment from there.
  h.store.home.set_env("HK_FAKE_SESSION", "sess-1");
  ASSERT_TRUE(start_run("hk-1", std::nullopt));
  ASSERT_TRUE(h.ends("hk-1", {"done"})) << h.task("hk-1").state;

  auto argv = h.only_run("claude");
  EXPECT_EQ(read_argv(argv), (std::vector<std::string>{"-p", "--input-format", "stream-json", "--output-format",
                                                       "stream-json", "--verbose", "--replay-user-messages",
                                                       "--permission-mode", "auto"}));
  EXPECT_EQ(read_text(RunHome::with(argv, ".stdin")),
            "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"Fix "
            "\\\"it\\\"\\nnow\\n\\nsecond\\n\\nfirst note\"}]},\"parent_tool_use_id\":null,\"session_id\":\"\"}\n");
  // The two <unset> entries must not reach the agent, even if the tests themselves run with them
  // set. PWD has to match the task's folder.
  EXPECT_EQ(lines_of(read_text(RunHome::with(argv, ".env"))),
            (std::vector<std::string>{"PATH=" + h.bin.string() + ":/usr/bin:/bin", "CLAUDECODE=<unset>",
                                      "CLAUDE_CODE_ENTRYPOINT=<unset>", "CLAUDE_CODE_ENABLE_TODO_TOOLS=1",
                                      "PWD=" + h.work.string()}));

  Task t = h.task("hk-1");
  EXPECT_EQ(t.session, "sess-1");
  EXPECT_EQ(t.result, "All fixed");
  EXPECT_EQ(t.exit, 0);
  EXPECT_EQ(t.error, std::nullopt);
  EXPECT_EQ(t.runs, 1u);
  EXPECT_TRUE(t.started.has_value());
  {
    auto s = lock_tasks();
    EXPECT_TRUE(s->notes[0].sent && s->notes[1].sent);
    EXPECT_FALSE(s->notes[2].sent);
  }
  const std::string& log = h.log();
  EXPECT_NE(log.find("tasks: hk-1 took 2 ticked notes as context"), std::string::npos);
  EXPECT_EQ(log.find("Fix \"it\""), std::string::npos) << "the prompt is never logged";
  // The session id arrives twice, in the init line and in the result line, but only its first
  // arrival may be logged. The second search starts one character past the first hit.
  auto once = log.find("tasks: hk-1 session sess-1");
  EXPECT_NE(once, std::string::npos);
  EXPECT_EQ(log.find("tasks: hk-1 session sess-1", once + 1), std::string::npos);
  EXPECT_NE(log.find("tasks: hk-1 done (exit 0)"), std::string::npos);
  // The saved file holds the end state too, once the save that follows the end is done.
  EXPECT_TRUE(testing::eventually(
      [&] { return read_text(h.store.file()).find("\"state\": \"done\"") != std::string::npos; }));
}

TEST(RunStart, CodexRunsFreshAndResumed) {
  RunHome h;
  h.add("hk-c", "codex");
  h.edit("hk-c", [](Task& t) { t.phase = "plan"; });
  // The thread id is stored as the task's session, and the agent's last text becomes the result
  // without its outer spaces.
  h.script("readall\nemit {\"type\":\"thread.started\",\"thread_id\":\"th-9\"}\nemit "
           "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\" planned \"}}\n");
  ASSERT_TRUE(start_run("hk-c", std::nullopt));
  ASSERT_TRUE(h.ends("hk-c", {"plan"})) << h.task("hk-c").state;
  auto first = h.only_run("codex");
  EXPECT_EQ(read_argv(first), (std::vector<std::string>{"exec", "--json", "--sandbox", "read-only",
                                                        "--skip-git-repo-check", "-"}));
  EXPECT_EQ(read_text(RunHome::with(first, ".stdin")), "Fix the build" + std::string(kPlanFirstInstruction));
  EXPECT_EQ(h.task("hk-c").session, "th-9");
  EXPECT_EQ(h.task("hk-c").result, "planned");

  // Resumed in a git checkout (a worktree's ".git" is a file): no input, the prompt as argument.
  testing::write_text(h.work / ".git", "gitdir: /elsewhere\n");
  // The stored session th-9 turns this second start into a resume, and the new .git file removes
  // --skip-git-repo-check.
  ASSERT_TRUE(start_run("hk-c", std::string("-x please")));
  ASSERT_TRUE(h.ends("hk-c", {"plan"}));
  auto runs = h.runs_of("codex");
  ASSERT_EQ(runs.size(), 2u);
  // Nothing is assumed about the order of the recorded runs: the second is whichever one is not
  // the first.
  auto second = runs[0] == first ? runs[1] : runs[0];
  EXPECT_EQ(read_argv(second), (std::vector<std::string>{"exec", "--json", "--sandbox", "read-only", "resume", "th-9",
                                                         " -x please" + std::string(kPlanFirstInstruction)}));
  EXPECT_EQ(read_text(RunHome::with(second, ".stdin")), "");
  EXPECT_NE(h.log().find("resume th-9 <prompt>"), std::string::npos);
}

TEST(RunStart, RefusalsAndFailedStarts) {
  RunHome h;
  h.add("hk-r", "claude", "running");
  EXPECT_EQ(start_run("hk-r", std::nullopt).error(), "This task is already running");
  EXPECT_EQ(start_run("hk-none", std::nullopt).error(), "This task no longer exists");

  h.add("hk-gone", "claude", "done");
  h.edit("hk-gone", [](Task& t) { t.cwd = "/no/such/folder"; });
  // A missing folder marks the task failed, but no program was started, so runs stays at 0.
  EXPECT_EQ(start_run("hk-gone", std::nullopt).error(), "/no/such/folder no longer exists");
  EXPECT_EQ(h.task("hk-gone").state, "failed");
  EXPECT_EQ(h.task("hk-gone").runs, 0u);

  // This search path leaves out the folder with the fake agents, so claude cannot be found. Its
  // two entries are the "2 folders" in the log line below.
  testing::set_login_path("/usr/bin:/bin");
  h.add("hk-miss", "claude", "done");
  EXPECT_EQ(start_run("hk-miss", std::nullopt).error(),
            "Claude Code (claude) was not found. Install it, or check that `which claude` works in your terminal.");
  EXPECT_EQ(h.task("hk-miss").error, "Claude Code (claude) was not found. Install it, or check that `which claude` "
                                     "works in your terminal.");
  EXPECT_NE(h.log().find("tasks: claude not found in PATH (2 folders) or "), std::string::npos);

  // The handle is a temporary and is released at the end of this statement. The folder of hk-gone
  // is still missing, so the answer below also shows that quitting is checked before the folder.
  lock_tasks()->quitting = true;
  EXPECT_EQ(start_run("hk-gone", std::nullopt).error(), "Harborkit is quitting");
}

TEST(RunStart, TwoQuickStartsOfOneTaskStartOneProgram) {
  RunHome h;
  h.add("hk-2", "claude");
  h.script("read\nemit {\"type\":\"result\",\"is_error\":false}\nreadall\n");
  // Both slots exist before the threads start and each thread writes only its own, so no lock is
  // needed; the results are read after both joins.
  std::vector<std::expected<void, std::string>> results(2);
  std::thread a([&] { results[0] = start_run("hk-2", std::nullopt); });
  std::thread b([&] { results[1] = start_run("hk-2", std::nullopt); });
  a.join();
  b.join();
  ASSERT_TRUE(h.ends("hk-2", {"done"}));
  // Either thread may win, so only the sum is checked, and the loser must get the usual refusal.
  int ok = (results[0] ? 1 : 0) + (results[1] ? 1 : 0);
  EXPECT_EQ(ok, 1);
  for (const auto& r : results) {
    if (!r) {
      EXPECT_EQ(r.error(), "This task is already running");
    }
  }
  EXPECT_EQ(h.runs_of("claude").size(), 1u);
  EXPECT_EQ(h.task("hk-2").runs, 1u);
}

}  // namespace
}  // namespace hk
