/*
 * Drives the command dispatcher from a caller's side: calls go in through invoke or accept_call,
 * and the tests check which answer comes back, when, and on which lane's threads. Test bodies are
 * swapped into the process-wide command table for one scope, so no test needs the real git or tray
 * code. Most concurrency tests park bodies at a gate, wait until a known number has arrived, look
 * at the pool, then open the gate and wait for the rest to finish. The quit tests also share one
 * open or closed state for incoming calls, which has to be open again before another test sends
 * any.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/runtime.h"
#include "shell/call_within.h"
#include "shell/command_table.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::call_within;

// Sends one call and waits for its answer (sync calls answer before invoke returns).
struct Outcome {
  // What invoke returned. When it is false, call() does not wait, and result stays empty.
  bool known = false;
  std::optional<CommandResult> result;
};

// The reply fulfils a shared promise, so the promise lives as long as the reply does, on whichever
// thread it runs. The wait has no time limit, so a body that never answers hangs the test. Text
// that does not parse is recorded as a failure and the call still goes out with a default Json.
Outcome call(const std::string& name, const std::string& args_text) {
  auto args = parse_json(args_text);
  EXPECT_TRUE(args) << args_text;
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  Outcome out;
  out.known = invoke(CommandCall{name, args ? *args : Json(), "main", [promise](CommandResult r) { promise->set_value(std::move(r)); }});
  if (out.known) out.result = future.get();
  return out;
}

// Replaces a command's body for one test and puts the one before back (or none) at the end,
// so no body that refers to a finished test's locals stays installed.
class ScopedBody {
 public:
  // The body before is copied out before set_command_body replaces it, since command_body only
  // hands out a pointer.
  ScopedBody(std::string name, CommandBody body) : name_(std::move(name)) {
    if (const CommandBody* before = command_body(name_)) before_ = *before;
    set_command_body(name_, std::move(body));
  }
  // With no body before, before_ is empty and setting it removes the test's body. Nested scopes
  // for one name unwind in reverse order, so each puts back what it found.
  ~ScopedBody() { set_command_body(name_, before_); }
  // A copy would restore the old body when it went away, while the test still relied on the new
  // one.
  ScopedBody(const ScopedBody&) = delete;
  ScopedBody& operator=(const ScopedBody&) = delete;

 private:
  std::string name_;
  CommandBody before_;
};

TEST(CommandTable, EveryNameFindsItsOwnEntry) {
  for (const auto& c : command_table()) {
    SCOPED_TRACE(c.name);
    // Compares addresses, not names, so a name listed twice fails: the lookup can return only one
    // of the two entries.
    EXPECT_EQ(find_command(c.name), &c);
  }
}

TEST(CommandTable, AnEmptyBodyRemovesTheInstalledOne) {
  {
    ScopedBody body("update_state", [](const Args&) -> CommandResult { return Json(1); });
    EXPECT_EQ(call("update_state", "{}").result, CommandResult(Json(1)));
  }
  EXPECT_EQ(call("update_state", "{}").result, CommandResult(std::unexpected("update_state is not built yet")));
}

TEST(Dispatcher, RejectsNamesThatAreNotExactlyACommand) {
  for (const char* name : {"Get_tray_config", "get_tray_config ", "GIT_STATUS", "", "nope"}) {
    SCOPED_TRACE(name);
    // The lookup neither folds case nor trims, and the empty name is unknown like the others. No
    // reply is awaited here, because call() returns as soon as invoke answers false.
    EXPECT_FALSE(call(name, "{}").known);
    EXPECT_EQ(unknown_command_text(name), fmt::format("Command {} not found", name));
  }
}

TEST(Dispatcher, ReadsArgumentsByKindBeforeTheBodyRuns) {
  // Declared before the ScopedBody that refers to it, so it outlives that body's stay in the
  // table; atomic because a body may run on another thread.
  std::atomic<int> badge_calls{0};
  ScopedBody badge("set_tray_badge", [&](const Args& a) -> CommandResult {
    ++badge_calls;
    return Json(a.u32("count"));
  });
  ScopedBody open("open_session", [](const Args& a) -> CommandResult {
    return Json(a.opt_text("session").value_or("<none>") + "|" + a.opt_text("file").value_or("<none>"));
  });
  std::atomic<int> git_runs{0};
  ScopedBody run("git_run", [&](const Args&) -> CommandResult {
    ++git_runs;
    return Json(nullptr);
  });

  // The bounds of u32 are tried from both sides: 0 and 4294967295 reach the body, while -1 and
  // 4294967296 are refused instead of wrapping. Unknown keys such as "extra" are ignored. The
  // open_session case without target is refused although the test's body never reads target, so
  // the check does not depend on what a body asks for.
  struct Case {
    const char* name;
    const char* args;
    CommandResult want;
  } cases[] = {
      {"git_run", R"({"op":{}})",
       std::unexpected("invalid args `cwd` for command `git_run`: command git_run missing required key cwd")},
      {"set_tray_badge", R"({"count":-1})",
       std::unexpected("invalid args `count` for command `set_tray_badge`: invalid value: integer `-1`, expected u32")},
      {"set_tray_badge", R"({"count":1.5})",
       std::unexpected("invalid args `count` for command `set_tray_badge`: invalid type: floating point `1.5`, expected u32")},
      {"set_tray_badge", R"({"count":4294967296})",
       std::unexpected(
           "invalid args `count` for command `set_tray_badge`: invalid value: integer `4294967296`, expected u32")},
      {"set_tray_badge", R"({"count":null})",
       std::unexpected("invalid args `count` for command `set_tray_badge`: invalid type: null, expected u32")},
      {"set_tray_badge", R"({"count":0})", Json(0)},
      {"set_tray_badge", R"({"count":4294967295,"extra":[1,2]})", Json(4294967295u)},
      {"set_tray_badge", R"([1])",
       std::unexpected("command set_tray_badge expected a value for key count but the IPC call used a bytes payload")},
      {"open_session", R"({"cwd":"/p","agent":"claude","target":"terminal"})", Json("<none>|<none>")},
      {"open_session", R"({"cwd":"/p","agent":"claude","session":null,"target":"terminal","file":null})",
       Json("<none>|<none>")},
      {"open_session", R"({"cwd":"/p","agent":"claude","session":"abc","target":"terminal","file":7})",
       std::unexpected("invalid args `file` for command `open_session`: invalid type: integer `7`, expected a string")},
      {"open_session", R"({"cwd":"/p","agent":"claude","session":"abc"})",
       std::unexpected("invalid args `target` for command `open_session`: command open_session missing required key target")},
      {"add_tray_item", R"({"item":{},"parent":[0,-1]})",
       std::unexpected("invalid args `parent` for command `add_tray_item`: invalid value: integer `-1`, expected u64")},
      {"update_state", R"({})", std::unexpected("update_state is not built yet")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto out = call(c.name, c.args);
    // Must end the test on failure, because an unknown name leaves result empty and the next line
    // reads through it.
    ASSERT_TRUE(out.known);
    EXPECT_EQ(*out.result, c.want);
  }
  // Of the seven set_tray_badge cases only the counts 0 and 4294967295 get past the argument
  // check.
  EXPECT_EQ(badge_calls, 2);
  EXPECT_EQ(git_runs, 0);  // no body ran for the missing key
}

TEST(Dispatcher, SyncCallsAnswerBeforeInvokeReturns) {
  ScopedBody body("canvas_shown", [](const Args&) -> CommandResult { return Json(true); });
  std::optional<CommandResult> got;
  // The reply writes a local without a lock, which works only because a sync call runs it before
  // invoke returns.
  EXPECT_TRUE(invoke(CommandCall{"canvas_shown", Json::object(), "main", [&](CommandResult r) { got = r; }}));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, CommandResult(Json(true)));
}

TEST(Dispatcher, AsyncCallsAnswerLaterAndInCompletionOrder) {
  // The slow folder's status waits until the fast one has answered. The state is shared with
  // the bodies, which may outlive a failed assertion here.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> answered;
  };
  auto state = std::make_shared<State>();
  ScopedBody body("git_status", [state](const Args& a) -> CommandResult {
    std::string cwd = a.text("cwd");
    if (cwd == "/slow") {
      std::unique_lock lock(state->m);
      // wait_for gives up the lock while it sleeps; otherwise the reply could not record "/fast".
      // The 30 s limit is shorter than the test's own 60 s, so a wrong order shows up as a failed
      // comparison, not as a missing answer.
      state->cv.wait_for(lock, 30s, [&] {
        return std::find(state->answered.begin(), state->answered.end(), "/fast") != state->answered.end();
      });
    }
    return Json(cwd);
  });
  auto reply = [state](CommandResult r) {
    std::lock_guard lock(state->m);
    // Errors go into the same list as plain text, so the argument error counts as one of the three
    // answers.
    state->answered.push_back(r ? r->get<std::string>() : r.error());
    state->cv.notify_all();
  };
  EXPECT_TRUE(invoke(CommandCall{"git_status", Json{{"cwd", "/slow"}}, "main", reply}));
  EXPECT_TRUE(invoke(CommandCall{"git_status", Json::object(), "main", reply}));  // an argument error, later
  EXPECT_TRUE(invoke(CommandCall{"git_status", Json{{"cwd", "/fast"}}, "main", reply}));
  std::unique_lock lock(state->m);
  ASSERT_TRUE(state->cv.wait_for(lock, 60s, [&] { return state->answered.size() == 3; }));
  auto& answered = state->answered;
  // Gives the position of a text, or the list's size when it is missing. A lost "/fast" would
  // yield 3, which is never less than the position of "/slow".
  auto at = [&](const std::string& text) { return std::find(answered.begin(), answered.end(), text) - answered.begin(); };
  EXPECT_LT(at("/fast"), at("/slow"));
  EXPECT_NE(std::find(answered.begin(), answered.end(),
                      "invalid args `cwd` for command `git_status`: command git_status missing required key cwd"),
            answered.end());
}

// A gate bodies wait at until the test opens it; shared with bodies that may outlive a failed
// assertion.
struct BodyGate {
  std::mutex m;
  std::condition_variable cv;
  // Never set back to false, so bodies that arrive after release() pass without waiting.
  bool open = false;
  // Counts bodies that have entered, and is not lowered when they leave. A test can therefore
  // still read it after release() to learn how many ever started.
  int waiting = 0;
  int done = 0;
  // After 60 s a body goes on even if the gate was never opened, so a failed test cannot hold a
  // pool thread for good.
  void pass() {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lock, 60s, [&] { return open; });
    ++done;
    cv.notify_all();
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  // The condition runs with m held, so it should read the fields directly; calling pass() or
  // release() from it would deadlock. Returns false when the condition still fails after 60 s.
  bool until(const std::function<bool()>& holds) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, holds);
  }
};

// Calls that change one repository take turns: while the first holds it, the others wait in
// its queue and no pool thread waits with them, so a quick call still runs at once.
TEST(Dispatcher, CallsOfOneRepositoryWaitInAQueueNotOnThreads) {
  hk::testing::TempHome home;
  std::filesystem::create_directories(home.root() / "repo/.git");
  std::filesystem::create_directories(home.root() / "repo/sub");
  // Jobs left by earlier tests could occupy quick threads and blur the counts below.
  ASSERT_EQ(drain_blocking_pool(60s), 0);
  auto gate = std::make_shared<BodyGate>();
  ScopedBody stage("git_stage", [gate](const Args&) -> CommandResult {
    gate->pass();
    return Json(nullptr);
  });
  ScopedBody status("git_status", [](const Args& a) -> CommandResult { return Json(a.text("cwd")); });
  const int waiters = kQuickLaneThreads * 2;
  for (int i = 0; i < waiters; ++i) {
    // Two spellings of one repository share its queue.
    std::string cwd = (home.root() / (i % 2 ? "repo" : "repo/sub")).string();
    EXPECT_TRUE(invoke(CommandCall{"git_stage", Json{{"cwd", cwd}, {"paths", Json::array({"a"})}, {"on", true}}, "main",
                                   [](CommandResult) {}}));
  }
  // One git_stage body has entered; the other calls, though accepted, have not reached theirs.
  ASSERT_TRUE(gate->until([&] { return gate->waiting == 1; }));
  // More waiters than the lane has threads: had they waited on threads, this would starve.
  auto quick = call_within("git_status", Json{{"cwd", "/quick"}});
  // Two checks in one: quick is empty when no answer came in time, and *quick is false when the
  // answer was an error.
  ASSERT_TRUE(quick && *quick) << "a quick call starved behind calls waiting for a repository";
  EXPECT_EQ(**quick, "/quick");
  EXPECT_LE(blocking_lane_threads(Lane::Quick), kQuickLaneThreads);
  EXPECT_EQ(gate->waiting, 1);
  gate->release();
  // The gate stays open, so the queued calls pass it one after another. Waiting for the last one
  // also keeps the temporary repository in place until they are done.
  EXPECT_TRUE(gate->until([&] { return gate->done == waiters; }));
}

// Long waits keep to their own lane: with it full, a quick call is answered at once.
TEST(Dispatcher, LongCallsNeverTakeTheQuickLanesThreads) {
  auto gate = std::make_shared<BodyGate>();
  ScopedBody ask("git_ask", [gate](const Args&) -> CommandResult {
    gate->pass();
    return Json(nullptr);
  });
  ScopedBody status("git_status", [](const Args& a) -> CommandResult { return Json(a.text("cwd")); });
  // Enough to fill the long lane and leave one call over for each quick thread, so overflow into
  // the quick lane would block it completely.
  const int asks = kLongLaneThreads + kQuickLaneThreads;
  for (int i = 0; i < asks; ++i) {
    EXPECT_TRUE(invoke(CommandCall{"git_ask",
                                   Json{{"cwd", "/r"}, {"agent", "claude"}, {"text", "?"}, {"tasks", Json::array()}},
                                   "main", [](CommandResult) {}}));
  }
  ASSERT_TRUE(gate->until([&] { return gate->waiting == kLongLaneThreads; }));
  auto quick = call_within("git_status", Json{{"cwd", "/quick"}});
  ASSERT_TRUE(quick && *quick) << "a quick call starved behind long ones";
  EXPECT_LE(blocking_lane_threads(Lane::Long), kLongLaneThreads);
  gate->release();
  EXPECT_TRUE(gate->until([&] { return gate->done == asks; }));
}

// When the system refuses every new thread, the call is answered with a sentence instead of
// the process aborting.
TEST(Dispatcher, ARefusedThreadStartAnswersTheCallWithASentence) {
  // The refusal only matters to a call that needs a new thread, so earlier work is finished first.
  ASSERT_EQ(drain_blocking_pool(60s), 0);
  ScopedBody status("git_status", [](const Args& a) -> CommandResult { return Json(a.text("cwd")); });
  refuse_thread_starts(true);
  Outcome refused;
  EXPECT_NO_THROW(refused = call("git_status", R"({"cwd": "/r"})"));
  // The switch is process-wide, so it is turned off before the first assertion that could leave
  // the test.
  refuse_thread_starts(false);
  ASSERT_TRUE(refused.result);
  ASSERT_FALSE(*refused.result);
  EXPECT_EQ(refused.result->error(), kNoThreadText);
  // The same call succeeds afterwards, so one refusal does not leave the lane unusable.
  auto later = call("git_status", R"({"cwd": "/r"})");
  ASSERT_TRUE(later.result && *later.result);
}

// Answers collected from calls that came in through the gate.
struct Answers {
  std::mutex m;
  std::condition_variable cv;
  std::vector<CommandResult> got;
  // The reply keeps a pointer to this object, so an Answers must outlive any call that may still
  // answer. Answers are stored in the order they arrive, not the order of the calls.
  Reply reply() {
    return [this](CommandResult r) {
      std::lock_guard lock(m);
      got.push_back(std::move(r));
      cv.notify_all();
    };
  }
  bool wait(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, [&] { return got.size() >= n; });
  }
};

// Opens the gate on both sides of each test, as the tests close it and it is shared by the whole
// process.
class CallGateTest : public ::testing::Test {
 protected:
  void SetUp() override { open_calls(); }
  void TearDown() override { open_calls(); }
};

TEST_F(CallGateTest, ACallThatComesWhileQuittingIsAnsweredAndNotRun) {
  std::atomic<int> runs{0};
  ScopedBody body("set_tray_badge", [&](const Args&) -> CommandResult {
    ++runs;
    return Json(nullptr);
  });
  Answers answers;
  close_calls();
  accept_call(CommandCall{"set_tray_badge", Json{{"count", 1}}, "main", answers.reply()});
  ASSERT_TRUE(answers.wait(1));
  EXPECT_EQ(answers.got[0], CommandResult(std::unexpected(std::string(kQuittingText))));
  EXPECT_EQ(runs, 0);
  // A refused call is not counted as in flight, so even a wait of 0 ms finds nothing left.
  EXPECT_TRUE(wait_for_calls(0ms));
}

TEST_F(CallGateTest, QuittingWaitsForTheCallsInFlightAndAnswersTheOnesThatDoNotEnd) {
  // One async body that ends when told to; the gate counts it until then.
  auto release = std::make_shared<std::promise<void>>();
  // Copied into the body, so the body can go on waiting even if the test has already returned.
  std::shared_future<void> released = release->get_future().share();
  ScopedBody body("git_status", [released](const Args&) -> CommandResult {
    released.wait_for(60s);
    return Json("late");
  });
  Answers answers;
  accept_call(CommandCall{"git_status", Json{{"cwd", "/p"}}, "main", answers.reply()});
  accept_call(CommandCall{"no_such_command", Json::object(), "main", answers.reply()});
  ASSERT_TRUE(answers.wait(1));
  // The unknown name is answered first because the git_status body is still blocked. It is then no
  // longer in flight, which is why only one call remains to be answered below.
  EXPECT_EQ(answers.got[0], CommandResult(std::unexpected(unknown_command_text("no_such_command"))));
  close_calls();
  EXPECT_FALSE(wait_for_calls(50ms));
  EXPECT_EQ(answer_calls_in_flight(), 1u);
  ASSERT_TRUE(answers.wait(2));
  EXPECT_EQ(answers.got[1], CommandResult(std::unexpected(std::string(kQuitBeforeAnswerText))));
  release->set_value();
  // Waits for the body itself, not its answer, so nothing can still use the local Answers when it
  // is destroyed.
  EXPECT_TRUE(wait_for_calls(60s));
  // The body's own answer came after the sentence and was dropped: one answer per call.
  std::lock_guard lock(answers.m);
  EXPECT_EQ(answers.got.size(), 2u);
}

// A quit that has answered the calls in flight starts none of the bodies still queued.
TEST_F(CallGateTest, QuittingStartsNoBodyThatStillWaitsForAThread) {
  auto gate = std::make_shared<BodyGate>();
  ScopedBody body("git_status", [gate](const Args&) -> CommandResult {
    gate->pass();
    return Json("late");
  });
  Answers answers;
  // Ten calls more than the quick lane has threads, so ten are still queued when the quit comes.
  const int calls = kQuickLaneThreads + 10;
  for (int i = 0; i < calls; ++i) accept_call(CommandCall{"git_status", Json{{"cwd", "/p"}}, "main", answers.reply()});
  ASSERT_TRUE(gate->until([&] { return gate->waiting == kQuickLaneThreads; }));
  close_calls();
  // The count covers the queued calls as well as the running ones.
  EXPECT_EQ(answer_calls_in_flight(), static_cast<std::size_t>(calls));
  gate->release();
  EXPECT_TRUE(wait_for_calls(60s));
  // Had a queued body started once the gate opened, this count would have risen above the number
  // of threads.
  EXPECT_EQ(gate->waiting, kQuickLaneThreads);
  std::lock_guard lock(answers.m);
  EXPECT_EQ(answers.got.size(), static_cast<std::size_t>(calls));
}

}  // namespace
}  // namespace hk
