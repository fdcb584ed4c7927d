/*
 * Drives the task actions, the messages to tasks and the continuing of sessions against scripted
 * agents. A test adds tasks to a RunHome, gives the agent a script, makes one blocking call and
 * then compares the store, the log and what the run recorded of its input and arguments. Runs go
 * on in the background, so a test waits with h.ends or eventually before it reads their traces.
 * The task store and the trackers state are process-wide and reached through locks, and each block
 * that holds a lock closes before the next action is called.
 */
#include "tasks/task_actions.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "run_fixture.h"
#include "tasks/notes.h"
#include "tasks/run_start.h"
#include "trackers/trackers_store.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::RunHome;

// Emits no init event, so a run with this script reports no session id. Tests that must see a live
// session use a longer script with an init event in it.
const std::string kOneTurn =
    "read\nemit {\"type\":\"result\",\"is_error\":false,\"result\":\"ok\"}\nreadall\n";

// What the latest claude run was given on its standard input.
std::string last_input(RunHome& h) {
  // Recordings are kept in one file per pid, and claude.pid tells which of them to open. After
  // several runs in one test this picks the last one, so wait for that run to end before calling.
  // Without a pid the answer is empty, which no expected message equals.
  auto pid = testing::written_pid(h.rec / "claude.pid");
  if (!pid) return "";
  return read_text(h.rec / fmt::format("claude-{}.stdin", *pid));
}

// Finds the run in the same way as last_input, so both describe the same process as long as no
// other run starts between the two calls.
std::vector<std::string> last_argv(RunHome& h) {
  auto pid = testing::written_pid(h.rec / "claude.pid");
  if (!pid) return {};
  return testing::read_argv(h.rec / fmt::format("claude-{}.argv", *pid));
}

// The answer's word, or its error sentence.
std::string said(const std::expected<std::string, std::string>& answer) { return answer ? *answer : answer.error(); }

// Adds a text note that is ticked and not yet sent, which is what the run and send actions look
// for. The id is drawn and the note added under one lock, so no other note can take that id in
// between.
void tick(const std::string& owner, const std::string& md) {
  auto s = lock_tasks();
  s->notes.push_back(Note{next_id(*s, "n"), owner, "text", md, true, false, 1, 1});
}

// Every row must be refused with its exact sentence. The three tasks stand for a finished, a
// running and a failed one, and the rows pair them with actions that their state does not allow.
TEST(TaskActions, RefusalsNameWhatIsMissing) {
  RunHome h;
  h.add("hk-done", "claude", "done");
  h.add("hk-run", "claude", "running");  // no pid known yet
  h.add("hk-fail", "claude", "failed");
  struct Row {
    std::string id, action, error;
  };
  // Action names match exactly: "Run" and " run" are both unknown, and the second is echoed with
  // its blank, hence the two spaces in the sentence. hk-run is marked running without a pid, and
  // the answers differ by action: send gets as far as asking for ticked notes, while stop says
  // that the task is not running.
  const std::vector<Row> rows = {
      {"hk-nope", "run", "This task no longer exists"},
      {"hk-done", "Run", "Unknown action Run"},
      {"hk-done", " run", "Unknown action  run"},
      {"hk-run", "run", "Only a finished task can run again with its notes"},
      {"hk-done", "run", "Tick the notes that should go with the run first"},
      {"hk-done", "send", "This task is not running. Its ticked notes go with its next run"},
      {"hk-run", "send", "Tick the notes to send first"},
      {"hk-done", "stop", "This task is not running"},
      {"hk-run", "stop", "This task is not running"},
      {"hk-done", "start", "This task has already started"},
      {"hk-done", "retry", "Only a failed or stopped task can be retried"},
      {"hk-done", "approve", "There is no plan waiting for approval"},
      {"hk-fail", "continue", "Only a finished or stopped task can continue"},
      {"hk-done", "continue", "This task has no session to continue yet"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id + " " + row.action);
    auto done = task_action_blocking(row.id, row.action);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), row.error);
  }
  // A refusal must come before anything is launched, so no claude process may have been recorded.
  EXPECT_TRUE(h.runs_of("claude").empty());
  // No process stands behind hk-run and nothing would ever end it, so the test takes it out of the
  // running state itself.
  h.edit("hk-run", [](Task& t) { t.state = "done"; });
}

// A queued task has no process to end, so stop only changes the record and leaves the reason in
// its error. The file is read right after the call, which requires the save to be done before the
// action returns.
TEST(TaskActions, StopCancelsAQueuedTaskAndSaves) {
  RunHome h;
  h.add("hk-q", "claude", "queued");
  ASSERT_TRUE(task_action_blocking("hk-q", "stop"));
  Task t = h.task("hk-q");
  EXPECT_EQ(t.state, "stopped");
  EXPECT_EQ(t.error, "Cancelled before it started");
  EXPECT_NE(read_text(h.store.file()).find("Cancelled before it started"), std::string::npos);
}

TEST(TaskActions, EachStartingActionSendsItsMessage) {
  RunHome h;
  h.script(kOneTurn);
  // Each row's task is only started by its action, never by the end of the row before.
  lock_tasks()->settings.auto_start = false;
  // The fields from state to hold are put on the task before the action, and ticked adds a note.
  // The message is the whole text that the run must then receive, not a part of it.
  struct Row {
    std::string action, state, phase;
    std::optional<std::string> session;
    std::vector<std::string> queued;
    bool hold, ticked;
    std::string message;
  };
  // Messages that waited in queued follow the action's own text after a blank line: the first row
  // has session s-9 and {"later"}, which gives "Continue where you stopped.", a blank line and
  // "later". The second row has no session to resume, so retry sends the task's prompt from the
  // start. The run action sends the ticked note alone, without the prompt.
  const std::vector<Row> rows = {
      {"retry", "failed", "work", "s-9", {"later"}, false, false, "Continue where you stopped.\n\nlater"},
      {"retry", "stopped", "work", std::nullopt, {}, false, false, "Fix the build"},
      {"approve", "plan", "plan", std::nullopt, {}, false, false, "The plan is approved. Implement it now."},
      {"continue", "done", "plan", "s-3", {"and this"}, false, false, std::string(kContinueMessage) + "\n\nand this"},
      {"start", "queued", "work", std::nullopt, {}, true, false, "Fix the build"},
      {"run", "done", "plan", std::nullopt, {}, false, true, "Check the tests"},
  };
  // A fresh id for each row keeps the session, notes and queued messages of one row away from the
  // next.
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action + " " + row.state);
    const std::string id = fmt::format("hk-act-{}", ++n);
    h.add(id, "claude", row.state);
    h.edit(id, [&](Task& t) {
      t.phase = row.phase;
      t.session = row.session;
      t.queued = row.queued;
      t.hold = row.hold;
    });
    if (row.ticked) tick(id, "Check the tests");
    auto done = task_action_blocking(id, row.action);
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(h.ends(id, {"done"}));
    EXPECT_EQ(last_input(h), user_message_json(row.message));
    Task t = h.task(id);
    EXPECT_TRUE(t.queued.empty());
    EXPECT_FALSE(t.hold);
    // The approve, continue and run rows begin in the plan phase and must leave it for work, while
    // retry and start keep the phase they had.
    EXPECT_EQ(t.phase, row.action == "retry" || row.action == "start" ? row.phase : "work");
    auto argv = last_argv(h);
    // The --resume argument must be there exactly when the task had a session. A resume without
    // one, or a new conversation despite one, fails here.
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "--resume") != argv.end(), row.session.has_value());
  }
}

TEST(TaskActions, SendDeliversTheTickedNotesToTheLiveRun) {
  RunHome h;
  h.add("hk-send", "claude", "done");
  // The second read keeps the turn open until another message arrives, so the run cannot finish
  // before the note is sent.
  h.script("read\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-1\"}\nread\nemit "
           "{\"type\":\"result\",\"is_error\":false}\nreadall\n");
  ASSERT_TRUE(start_run("hk-send", std::nullopt));
  // The script emits its init event only after the first read, so seeing s-1 in the store means
  // that the prompt was taken and the run is live. Sending earlier would test a different moment.
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-send").session == "s-1"; }));
  tick("hk-send", "Mind the cache");
  ASSERT_TRUE(task_action_blocking("hk-send", "send"));
  ASSERT_TRUE(h.ends("hk-send", {"done"}));
  // Both messages stand one after the other in the input of a single process, which shows that
  // send wrote to the live run and did not start a second one.
  EXPECT_EQ(last_input(h), user_message_json("Fix the build") + user_message_json("Mind the cache"));
  EXPECT_TRUE(lock_tasks()->notes[0].sent);
  EXPECT_NE(h.log().find("tasks: hk-send 1 notes sent, the agent reads them at its next step"), std::string::npos);
}

// Sets up all that can refer to a task, which is a dependency, notes, image files, a hidden key, a
// tracker link and a live process, and checks that removal clears what belongs to this task and
// nothing else.
TEST(TaskActions, RemoveStopsTheRunAndTakesWhatHangsOnTheTask) {
  RunHome h;
  h.add("hk-gone", "claude", "done");
  h.add("hk-after", "claude", "queued");
  // hk-gone is listed twice, so removal has to drop every occurrence and not just the first.
  // hk-other has to stay.
  h.edit("hk-after", [](Task& t) {
    t.deps = {"hk-gone", "hk-other", "hk-gone"};
    t.hold = true;
  });
  h.edit("hk-gone", [](Task& t) { t.worktree = "/somewhere/wt"; });
  fs::create_directories(h.store.notes_dir());
  // The first image is used by a note of hk-gone alone, the second also by a folder's note. Only
  // the first may be deleted with the task, as n-3 would otherwise point to a missing file.
  const auto only = testing::write_text(h.store.notes_dir() / "img-1-1.png", "x");
  const auto shared = testing::write_text(h.store.notes_dir() / "img-1-2.png", "x");
  {
    auto s = lock_tasks();
    s->notes = {Note{"n-1", "hk-gone", "image", fmt::format("![a]({})", only.string()), false, false, 1, 1},
                Note{"n-2", "hk-gone", "image", fmt::format("![b]({})", shared.string()), false, false, 1, 2},
                Note{"n-3", "folder:/x", "image", fmt::format("![b]({})", shared.string()), false, false, 1, 1},
                Note{"n-4", "session:claude:abc", "text", "stays", false, false, 1, 1}};
    s->dismissed = {"task:hk-gone", "claude:old"};
  }
  trackers::lock_trackers()->links.links["hk-gone"] = trackers::Link{};
  // The script hangs after its init event, so the run ends only if the removal ends it.
  h.script("read\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S-Up\"}\nhang\n");
  ASSERT_TRUE(start_run("hk-gone", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-gone").session == "S-Up"; }));
  // The pid has to be read now, because the record that holds it is gone after the removal.
  const pid_t pid = static_cast<pid_t>(*h.task("hk-gone").pid);

  ASSERT_TRUE(task_action_blocking("hk-gone", "remove"));
  EXPECT_FALSE(get_task("hk-gone"));
  // Signal 0 delivers nothing and only asks whether the process exists. The negative pid addresses
  // the whole group, so children of the agent count too, and the group may take a moment to
  // vanish.
  EXPECT_TRUE(testing::eventually([&] { return ::kill(-pid, 0) != 0; })) << "the run's group is gone";
  {
    auto s = lock_tasks();
    std::vector<std::string> ids;
    for (const auto& n : s->notes) ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"n-3", "n-4"}));
    // The key task:hk-gone goes with the task, and its session is added at the end as agent and
    // lower-cased id: S-Up becomes claude:s-up.
    EXPECT_EQ(s->dismissed, (std::vector<std::string>{"claude:old", "claude:s-up"}));
    EXPECT_EQ(s->tasks.size(), 1u);
    EXPECT_EQ(s->tasks[0].deps, std::vector<std::string>{"hk-other"});
  }
  EXPECT_FALSE(fs::exists(only));
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_FALSE(trackers::lock_trackers()->links.links.contains("hk-gone"));
  EXPECT_NE(h.log().find("tasks: removed hk-gone, its worktree stays in /somewhere/wt"), std::string::npos);
  *trackers::lock_trackers() = trackers::TrackersState{};
}

TEST(TaskActions, RemoveKeepsTheNewest500HiddenKeys) {
  RunHome h;
  h.add("hk-old", "codex", "done");
  h.edit("hk-old", [](Task& t) { t.session = "ABC"; });
  {
    auto s = lock_tasks();
    // Fills the list exactly to its limit, so the one key that the removal adds must push one out.
    for (int i = 0; i < 500; ++i) s->dismissed.push_back(fmt::format("claude:k{}", i));
  }
  ASSERT_TRUE(task_action_blocking("hk-old", "remove"));
  auto s = lock_tasks();
  ASSERT_EQ(s->dismissed.size(), 500u);
  // 500 keys and the new one make 501, so k0, the oldest, is dropped from the front. The new key
  // is at the back, with ABC in lower case.
  EXPECT_EQ(s->dismissed.front(), "claude:k1");
  EXPECT_EQ(s->dismissed.back(), "codex:abc");
}

// The answer tells what became of the message: "added" to the prompt of a queued task, "queued"
// for a run that cannot be written to, or "started" when it set off a new run.
TEST(TaskMessages, EachStateAnswersItsWord) {
  RunHome h;
  h.script(kOneTurn);
  h.add("hk-q", "claude", "queued");
  h.edit("hk-q", [](Task& t) { t.hold = true; });  // so the end of another run does not start it
  h.add("hk-d", "claude", "done");
  h.edit("hk-d", [](Task& t) { t.phase = "plan"; });
  h.add("hk-p", "claude", "plan");
  h.edit("hk-p", [](Task& t) { t.phase = "plan"; });
  h.add("hk-c", "codex", "running");  // a run without an input to write to

  EXPECT_EQ(said(steer_task("hk-q", " \n ")), "Write a message first");
  EXPECT_EQ(said(steer_task("hk-nope", "hi")), "This task no longer exists");
  // A queued task has not been given its prompt yet, so the trimmed message joins the prompt after
  // a blank line and both the steer and queued lists stay empty.
  EXPECT_EQ(said(steer_task("hk-q", "  also this  ")), "added");
  Task q = h.task("hk-q");
  EXPECT_EQ(q.prompt, "Fix the build\n\nalso this");
  EXPECT_TRUE(q.steer.empty() && q.queued.empty());

  EXPECT_EQ(said(steer_task("hk-c", "later")), "queued");
  EXPECT_EQ(h.task("hk-c").queued, std::vector<std::string>{"later"});
  h.edit("hk-c", [](Task& t) { t.state = "done"; });

  // hk-d and hk-p are both in the plan phase, and their state decides what follows: a message to
  // the done task moves it on to work, while one to the task in state plan keeps it planning.
  EXPECT_EQ(said(steer_task("hk-d", "again")), "started");
  ASSERT_TRUE(h.ends("hk-d", {"done"}));
  EXPECT_EQ(h.task("hk-d").phase, "work");
  EXPECT_EQ(last_input(h), user_message_json("again"));

  EXPECT_EQ(said(steer_task("hk-p", "plan it so")), "started");
  ASSERT_TRUE(h.ends("hk-p", {"done", "plan"}));
  EXPECT_EQ(h.task("hk-p").phase, "plan");
  auto argv = last_argv(h);
  std::string shown;
  for (const auto& a : argv) shown += a + " ";
  EXPECT_NE(std::find(argv.begin(), argv.end(), "plan"), argv.end()) << "the agent plans again: " << shown;
}

// Uses the same two-read script as the send test, but the text comes from steer_task and not from
// a note. The answer "live" and the single recorded input show that no second run was needed.
TEST(TaskMessages, ALiveRunReadsTheMessage) {
  RunHome h;
  h.add("hk-live", "claude", "done");
  h.script("read\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-1\"}\nread\nemit "
           "{\"type\":\"result\",\"is_error\":false}\nreadall\n");
  ASSERT_TRUE(start_run("hk-live", std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return h.task("hk-live").session == "s-1"; }));
  EXPECT_EQ(said(steer_task("hk-live", "look at main.c")), "live");
  ASSERT_TRUE(h.ends("hk-live", {"done"}));
  EXPECT_EQ(last_input(h), user_message_json("Fix the build") + user_message_json("look at main.c"));
  EXPECT_NE(h.log().find("tasks: hk-live message sent, the agent reads it at its next step"), std::string::npos);
}

TEST(ContinueSession, ChecksThenTheOwningTaskThenANewOne) {
  RunHome h;
  h.script(kOneTurn);
  const std::string folder = h.work.string();
  struct Row {
    std::string agent, cwd, session, text, error;
  };
  // An id of 81 characters and one with a dot get the same refusal. In the last row the trailing
  // slashes are cut before the folder is checked, so the sentence names it without them.
  const std::vector<Row> rows = {
      {"claude", folder, "abc", "  ", "Write a message first"},
      {"gemini", folder, "abc", "hi", "Unknown agent gemini"},
      {"claude", folder, std::string(81, 'a'), "hi", "This session cannot be continued here"},
      {"claude", folder, "a.b", "hi", "This session cannot be continued here"},
      {"claude", folder + "/missing//", "abc", "hi", folder + "/missing no longer exists"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    auto got = continue_session_blocking(row.agent, row.cwd, row.session, "T", row.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), row.error);
  }
  EXPECT_TRUE(lock_tasks()->tasks.empty());

  h.add("hk-own", "claude", "done");
  h.edit("hk-own", [](Task& t) { t.session = "Sess-1"; });
  // The stored id is Sess-1 and the call asks for sess-1. Ids are compared without regard to case,
  // so the call goes to the task that already owns the session and makes no second one.
  auto owned = continue_session_blocking("claude", folder, "sess-1", "T", "go on");
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_EQ(owned->id, "hk-own");
  ASSERT_TRUE(h.ends("hk-own", {"done"}));
  EXPECT_EQ(last_input(h), user_message_json("go on"));

  // No task owns new-1, so one is made. The title is blank, so the first line of the text takes
  // its place, and the slashes after the folder are dropped.
  auto fresh = continue_session_blocking("claude", folder + "//", "new-1", "  \n", "Pick it up\nplease");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_NE(fresh->id, "hk-own");
  EXPECT_EQ(fresh->project, folder);
  EXPECT_EQ(fresh->cwd, folder);
  EXPECT_EQ(fresh->title, "Pick it up");
  EXPECT_EQ(fresh->prompt, "Pick it up");
  EXPECT_EQ(fresh->session, "new-1");
  ASSERT_TRUE(h.ends(fresh->id, {"done"}));
  auto argv = last_argv(h);
  auto resume = std::find(argv.begin(), argv.end(), "--resume");
  // Has to be an ASSERT, because the next line reads the argument after this position.
  ASSERT_NE(resume, argv.end());
  EXPECT_EQ(*(resume + 1), "new-1");
  EXPECT_NE(h.log().find(fmt::format("tasks: {} continues claude session new-1 in {}\n", fresh->id, folder)),
            std::string::npos);
}

TEST(ContinueSession, CallsAtOnceMakeOneTaskPerSessionAndEachCallAnswers) {
  RunHome h;
  h.script(kOneTurn);
  const std::string folder = h.work.string();
  // Each round sends several calls for one new session at the same moment, and as many for
  // sessions of their own. Every call either answers the one task of its session or says why
  // not; a session never gets two tasks.
  constexpr int kRounds = 6;
  constexpr int kCalls = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string shared = "shared-" + std::to_string(round);
    // Each slot begins with an error, so a call that never stored its answer fails the checks
    // below. Each thread writes to its own slot only, and the slots are read after the join, so
    // they need no lock.
    std::vector<std::expected<Task, std::string>> same(kCalls, std::unexpected(std::string("not answered")));
    std::vector<std::expected<Task, std::string>> own(kCalls, std::unexpected(std::string("not answered")));
    std::atomic<int> ready{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2 * kCalls; ++i) {
      callers.emplace_back([&, i] {
        // Holds every thread back until all 12 have arrived, so that the calls really overlap.
        ready.fetch_add(1);
        while (ready.load() < 2 * kCalls) std::this_thread::yield();
        // Even numbers ask for the shared session and odd ones for a session of their own: i = 4
        // fills same[2] and i = 5 fills own[2].
        if (i % 2 == 0) same[i / 2] = continue_session_blocking("claude", folder, shared, "T", "go on");
        else own[i / 2] = continue_session_blocking("claude", folder, shared + "-own-" + std::to_string(i), "T", "go");
      });
    }
    for (auto& caller : callers) caller.join();
    std::map<std::string, int> tasks_of_session;
    {
      auto store = lock_tasks();
      // Tasks from earlier rounds are still in the store, but the round number is part of each
      // session name, so the count for this round's shared session is not affected.
      for (const auto& task : store->tasks) tasks_of_session[task.session.value_or("")] += 1;
    }
    EXPECT_EQ(tasks_of_session[shared], 1);
    std::set<std::string> answered;
    for (const auto& got : same) {
      if (got) answered.insert(got->id);
      else EXPECT_EQ(got.error(), "This task is already running");
    }
    // A size of 1 says two things: at least one call got the task, and all calls that succeeded
    // got the same one.
    EXPECT_EQ(answered.size(), 1u);
    std::set<std::string> own_ids;
    for (const auto& got : own) {
      ASSERT_TRUE(got) << got.error();
      own_ids.insert(got->id);
    }
    EXPECT_EQ(own_ids.size(), static_cast<std::size_t>(kCalls));
    // The runs end before the next round, so its calls meet no run of this one.
    for (const auto& id : own_ids) ASSERT_TRUE(h.ends(id, {"done"}));
    for (const auto& id : answered) ASSERT_TRUE(h.ends(id, {"done"}));
  }
}

}  // namespace
}  // namespace hk
