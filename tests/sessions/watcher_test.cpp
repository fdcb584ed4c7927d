// The sessions watcher, one pass at a time, in a private home folder, with its registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "core/time.h"
#include "platform/testing/fake_host.h"
#include "sessions/registry.h"
#include "sessions/watcher.h"
#include "support/temp_home.h"
#include "support/waiting.h"
#include "support/log_capture.h"

namespace hk::sessions {
namespace {

namespace fs = std::filesystem;
using hk::testing::TempHome;
using hk::testing::write_text;

// Every line gets the same time, so tests that depend on order by time build their own lines. The
// folder matters as well: a session whose cwd does not exist is hidden.
std::string prompt(const fs::path& cwd, const std::string& text) {
  return Json{{"type", "user"}, {"cwd", cwd.string()}, {"timestamp", "2025-03-01T10:00:00Z"},
              {"message", {{"content", text}}}}
             .dump() +
         "\n";
}

// The SessionsView as the interface receives it.
Json view() {
  // The answer goes through its text form and back, so the tests see what a receiver would parse.
  // Text that does not parse records a failure and yields a null value instead of ending the test.
  auto parsed = parse_json(to_compact(get_sessions()));
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? *parsed : Json();
}

// Sets the modification time, which decides whether a transcript is inside the look-back window.
// Call it after writing, since a later write moves the time back to now. A failing assertion here
// leaves this helper, not the calling test.
void set_age(const fs::path& path, std::int64_t seconds_ago) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = now_ms() / 1000 - seconds_ago;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives each test its own home, fake host and watcher state. The paths and the state are
// initialised from home, so home must stay declared first.
struct WatcherFixture : ::testing::Test {
  TempHome home;
  hk::testing::FakeHost fake;
  fs::path project = home.root() / "work" / "proj";
  fs::path claude = home.home() / ".claude" / "projects" / "-work-proj";
  fs::path codex = home.home() / ".codex" / "sessions";
  WatcherState state = new_watcher_state(home.home().string());

  void SetUp() override {
    fs::create_directories(project);
    // The registry outlives a single test, so without the reset the versions and sessions of the
    // previous test would show up in this one.
    reset_sessions_registry();
    hk::set_host(&fake);
  }
  // The fake host is destroyed with the fixture, so the global pointer to it has to be cleared
  // before that.
  void TearDown() override { hk::set_host(nullptr); }

  // Runs passes until the next full one has run.
  SessionsChange full_pass() {
    SessionsChange change;
    // The body runs before the check because the count already satisfies it right after the first
    // pass. Changes found by the passes in between are dropped: the caller gets those of the last
    // pass, and nothing is published.
    do {
      change = scan_sessions(state);
    } while (state.pass_count % kFullPassEvery != 1);
    return change;
  }
  std::vector<Json> deltas() {
    std::vector<Json> out;
    // Label and event name are checked along the way, so a test that asks for the deltas also
    // verifies where they were sent.
    for (const auto& e : fake.emitted()) {
      EXPECT_EQ(e.label, "main");
      EXPECT_EQ(e.event, "sessions://changed");
      out.push_back(e.payload);
    }
    return out;
  }
};

TEST_F(WatcherFixture, FindsOnlyTranscriptsWhereTheyBelong) {
  write_text(claude / "s1.jsonl", prompt(project, "hi"));
  write_text(claude / "agent-x.jsonl", prompt(project, "sub"));
  write_text(claude / "deeper" / "s2.jsonl", prompt(project, "deep"));
  write_text(claude / "notes.txt", prompt(project, "no"));
  // Four folders below the sessions root is still searched, while the next file lies one deeper
  // and is left out. For Claude the limit is tighter: a file directly in the project folder
  // counts, one in a subfolder does not.
  write_text(codex / "2025" / "03" / "01" / "x" / "rollout-four.jsonl", "");
  write_text(codex / "2025" / "03" / "01" / "x" / "y" / "rollout-five.jsonl", "");
  write_text(claude / "old.jsonl", prompt(project, "old"));
  set_age(claude / "old.jsonl", kLookBackSeconds + 1);
  write_text(claude / "recent.jsonl", prompt(project, "recent"));
  // A minute of margin keeps a slow run from pushing the file out of the window before the scan.
  set_age(claude / "recent.jsonl", kLookBackSeconds - 60);

  SessionsChange change = scan_sessions(state);
  std::set<std::string> ids;
  for (const auto& [path, s] : state.tracked) ids.insert(s.id);
  EXPECT_EQ(ids, (std::set<std::string>{"claude:s1", "claude:recent", "codex:rollout-four"}));
  // Three transcripts are followed but two are reported, because the empty Codex file has no
  // prompt and so nothing to show.
  EXPECT_EQ(change.upsert.size(), 2u);
  EXPECT_TRUE(change.remove.empty());

  // A followed transcript that ages past the window is removed by its id.
  set_age(claude / "recent.jsonl", kLookBackSeconds + 5);
  change = scan_sessions(state);
  // Removals are given as session ids, whereas upserts are given as file paths, as the append test
  // below shows.
  EXPECT_EQ(change.remove, std::vector<std::string>{"claude:recent"});
  EXPECT_EQ(state.tracked.size(), 2u);
}

TEST_F(WatcherFixture, InvisibleSessionsAreFollowedButNotPublished) {
  // The first transcript has a folder but no prompt, the second a prompt but no folder. Both are
  // needed for a session to be shown.
  write_text(claude / "noprompt.jsonl", "{\"type\":\"user\",\"cwd\":\"" + project.string() + "\",\"isMeta\":true}\n");
  write_text(claude / "nofolder.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"x\"}}\n");
  // The first pass publishes even with nothing to show, because the interface waits for ready to
  // become true. A later pass without changes returns false and sends nothing.
  ASSERT_TRUE(watcher_pass(state, true));
  EXPECT_EQ(state.tracked.size(), 2u);
  Json shown = view();
  EXPECT_EQ(shown["sessions"], Json::array());
  EXPECT_EQ(shown["ready"], true);
  EXPECT_EQ(shown["version"], 1);
  auto sent = deltas();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["full"], true);
  EXPECT_EQ(sent[0]["upsert"], Json::array());
  EXPECT_FALSE(watcher_pass(state, false));
}

TEST_F(WatcherFixture, AppendedLinesGiveOneUpsertAndConsecutiveVersions) {
  fs::path file = claude / "live.jsonl";
  write_text(file, prompt(project, "first"));
  ASSERT_TRUE(watcher_pass(state, true));
  {
    std::ofstream out(file, std::ios::app);
    out << prompt(project, "second");
  }
  // Scanning and publishing are called separately here so that the change can be inspected between
  // them.
  SessionsChange change = scan_sessions(state);
  EXPECT_EQ(change.upsert, std::vector<std::string>{file.string()});
  publish_sessions(state, change, false);
  EXPECT_FALSE(watcher_pass(state, false));
  auto sent = deltas();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["version"], 1);
  EXPECT_EQ(sent[1]["version"], 2);
  EXPECT_EQ(sent[1]["full"], false);
  // The delta carries the session as a whole with its new total of 2 prompts, not just the
  // appended one.
  ASSERT_EQ(sent[1]["upsert"].size(), 1u);
  EXPECT_EQ(sent[1]["upsert"][0]["prompts"], 2);
  EXPECT_EQ(sent[1]["upsert"][0]["id"], "claude:live");
  EXPECT_EQ(view()["version"], 2);
}

TEST_F(WatcherFixture, ADeletedFolderHidesItsSessionsUntilItIsBack) {
  write_text(claude / "a.jsonl", prompt(project, "one"));
  write_text(claude / "b.jsonl", prompt(project, "two"));
  ASSERT_TRUE(watcher_pass(state, true));
  EXPECT_EQ(view()["sessions"].size(), 2u);
  // The transcripts stay where they are; what goes is the folder they name as cwd. The test runs
  // on to a full pass to see the sessions hidden.
  fs::remove_all(project);
  hk::testing::capture_log();
  SessionsChange change = full_pass();
  std::string log = hk::testing::captured_log();
  // Sorted because the order of removals is not part of what is checked.
  std::sort(change.remove.begin(), change.remove.end());
  EXPECT_EQ(change.remove, (std::vector<std::string>{"claude:a", "claude:b"}));
  EXPECT_NE(log.find("sessions: hiding sessions whose folder no longer exists: " + project.string() + " (2)\n"),
            std::string::npos);
  fs::create_directories(project);
  hk::testing::capture_log();
  change = full_pass();
  log = hk::testing::captured_log();
  // Both sessions come back although neither transcript changed, so showing them again depends on
  // the folder and not on new lines.
  EXPECT_EQ(change.upsert.size(), 2u);
  EXPECT_NE(log.find("sessions: folder exists again, showing its sessions: " + project.string() + "\n"),
            std::string::npos);
}

TEST_F(WatcherFixture, ARescanRequestMakesTheNextPassWalkTheFolders) {
  ASSERT_TRUE(watcher_pass(state, true));
  write_text(claude / "new.jsonl", prompt(project, "hello"));
  // An ordinary pass reads files that are already followed and does not look for new ones, so the
  // new transcript is missed until the request.
  EXPECT_TRUE(scan_sessions(state).upsert.empty());
  request_session_rescan();
  EXPECT_EQ(scan_sessions(state).upsert.size(), 1u);
}

TEST_F(WatcherFixture, OnlyTheCodexLimitsChanged) {
  fs::path rollout = codex / "2025" / "03" / "01" / "rollout-a.jsonl";
  // An empty rollout is followed but not shown. When the rate limits arrive, they are therefore
  // the one thing to publish.
  write_text(rollout, "");
  ASSERT_TRUE(watcher_pass(state, true));
  {
    std::ofstream out(rollout, std::ios::app);
    out << R"({"timestamp":"2025-03-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300,"resets_in_seconds":60}}}})"
        << "\n";
  }
  ASSERT_TRUE(watcher_pass(state, false));
  auto sent = deltas();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["upsert"], Json::array());
  EXPECT_EQ(sent[1]["remove"], Json::array());
  // The reset time is the time of the line plus the relative seconds: 1740823200000 ms plus 60 ×
  // 1000 gives 1740823260000.
  EXPECT_EQ(sent[1]["codex"],
            Json::parse(R"({"primary":{"used":12.5,"windowMinutes":300.0,"resetsAt":1740823260000},"secondary":null,"at":1740823200000})"));
}

TEST_F(WatcherFixture, OneIdInTwoFoldersSharesOneEntry) {
  write_text(claude / "same.jsonl", prompt(project, "one"));
  // The id comes from the file name without its folder, so both files become claude:same and the
  // view holds one entry for the two.
  write_text(home.home() / ".claude" / "projects" / "other" / "same.jsonl", prompt(project, "two"));
  ASSERT_TRUE(watcher_pass(state, true));
  Json shown = view();
  ASSERT_EQ(shown["sessions"].size(), 1u);
  EXPECT_EQ(shown["sessions"][0]["id"], "claude:same");
  fs::remove(claude / "same.jsonl");
  // Entries leave the view by id, so the shared entry goes although the second file is still on
  // disk.
  ASSERT_TRUE(watcher_pass(state, false));
  EXPECT_EQ(view()["sessions"].size(), 0u);
}

TEST_F(WatcherFixture, TheViewJoinsEachSessionAsLastPublishedNewestFirst) {
  auto at = [&](const std::string& text, const std::string& stamp) {
    return Json{{"type", "user"}, {"cwd", project.string()}, {"timestamp", stamp}, {"message", {{"content", text}}}}
               .dump() +
           "\n";
  };
  write_text(claude / "b.jsonl", at("bee", "2025-03-01T10:00:00Z"));
  write_text(claude / "a.jsonl", at("ay", "2025-03-01T10:00:00Z"));
  write_text(claude / "c.jsonl", at("sea", "2025-03-01T11:00:00Z"));
  ASSERT_TRUE(watcher_pass(state, true));
  {
    std::ofstream out(claude / "a.jsonl", std::ios::app);
    // The appended line is an hour older than the one before it. The prompt count rises to 2, but
    // the session keeps its place: had its time dropped to 09:00, it would sort after claude:b.
    out << at("again", "2025-03-01T09:00:00Z");
  }
  ASSERT_TRUE(watcher_pass(state, false));
  auto sent = deltas();
  ASSERT_EQ(sent.size(), 2u);
  std::map<std::string, Json> published;
  for (const Json& delta : sent) {
    // Later deltas overwrite earlier ones, so the map ends with the last published form of each
    // session: a from the second delta, b and c from the first.
    for (const Json& session : delta["upsert"]) published[session["id"]] = session;
  }
  EXPECT_EQ(published["claude:a"]["prompts"], 2);
  const Json shown = view();
  EXPECT_EQ(shown["version"], 2);
  // Newest first; the two of the same time in the order of their ids.
  ASSERT_EQ(shown["sessions"].size(), 3u);
  const std::vector<std::string> order{"claude:c", "claude:a", "claude:b"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(shown["sessions"][i], published[order[i]]);
  }
  // The answer is the same bytes as the view written whole.
  Json whole = Json::object();
  // Keys are added in the order the answer has them, because the comparison below is of text and a
  // different order would fail with equal values.
  whole["version"] = 2;
  whole["ready"] = true;
  whole["days"] = kSessionDays;
  whole["sessions"] = Json::array({published["claude:c"], published["claude:a"], published["claude:b"]});
  whole["codex"] = nullptr;
  whole["roots"] = roots_json(session_roots(state));
  EXPECT_EQ(to_compact(get_sessions()), to_compact(whole));
}

TEST(Registry, AnswersExactlyTheEmptyViewBeforeTheFirstPass) {
  reset_sessions_registry();
  // Asking before any pass gives a complete object with version 0 and ready false, so a caller can
  // tell "not read yet" from "no sessions".
  EXPECT_EQ(hk::to_compact(get_sessions()),
            R"({"version":0,"ready":false,"days":7,"sessions":[],"codex":null,"roots":{"claude":null,"codex":null}})");
}

}  // namespace
}  // namespace hk::sessions

namespace hk::sessions {
namespace {

// The threads of this process that carry a name.
int threads_named(std::string_view name) {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm = hk::testing::read_text(task.path() / "comm");
    // The kernel ends the name with a newline, which has to go before comparing. It also cuts
    // thread names to 15 characters; hk-sessions has 11 and fits.
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) ++n;
  }
  return n;
}

TEST(WatcherThread, PublishesItsFirstPassAndStopsWhenAsked) {
  TempHome home;
  hk::testing::FakeHost fake;
  hk::set_host(&fake);
  reset_sessions_registry();
  fs::path projects = home.home() / ".claude" / "projects" / "p";
  // The project folder has to exist before the watcher starts, or the session would be hidden and
  // the count below would stay 0.
  fs::create_directories(home.root() / "p");
  write_text(projects / "first.jsonl", prompt(home.root() / "p", "first"));
  start_sessions_watcher(home.home().string());
  ASSERT_TRUE(hk::testing::eventually([] { return view()["ready"] == true; }));
  EXPECT_EQ(view()["sessions"].size(), 1u);
  EXPECT_EQ(threads_named("hk-sessions"), 1);

  // While it runs, a rescan request brings a new transcript in within a pass or two.
  write_text(projects / "second.jsonl", prompt(home.root() / "p", "second"));
  request_session_rescan();
  EXPECT_TRUE(hk::testing::eventually([] { return view()["sessions"].size() == 2u; }));

  stop_sessions_watcher();
  // The wait makes sure the thread is really gone before the version is taken. Otherwise a last
  // pass could still publish and change it.
  EXPECT_TRUE(hk::testing::eventually([] { return threads_named("hk-sessions") == 0; }, std::chrono::seconds(10)));
  // With the thread gone nothing publishes any more, whatever changes.
  const std::uint64_t version = view()["version"];
  write_text(projects / "late.jsonl", prompt(home.root() / "p", "late"));
  // No thread is left to take this request, so the version and the two sessions must stay as they
  // are.
  request_session_rescan();
  EXPECT_EQ(view()["version"], version);
  EXPECT_EQ(view()["sessions"].size(), 2u);
  // Cleared after the thread has ended, because the fake host is a local variable and a running
  // watcher could still use it.
  hk::set_host(nullptr);
}

// A small history with what makes reading order show: an unknown record kind in several
// transcripts, lines that are not JSON, Codex rate windows of which two share the newest
// time, a folder that is gone and a transcript with no prompt.
void write_history(const fs::path& home, const fs::path& project) {
  const fs::path claude = home / ".claude" / "projects";
  const fs::path codex = home / ".codex" / "sessions" / "2025" / "03" / "01";
  auto line = [](const Json& j) { return j.dump() + "\n"; };
  // Single digits are padded, so 5 gives 10:05 and the stamps remain valid ISO times.
  auto stamp = [](int minute) { return "2025-03-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z"; };
  for (int i = 0; i < 6; ++i) {
    std::string text = line({{"type", "user"}, {"cwd", project.string()}, {"timestamp", stamp(i)},
                             {"message", {{"content", "task " + std::to_string(i)}}}});
    text += line({{"type", "assistant"}, {"timestamp", stamp(i + 1)},
                  {"message", {{"id", "m" + std::to_string(i)}, {"model", "claude-opus-4-5-20251101"},
                               {"content", Json::array({{{"type", "text"}, {"text", "done " + std::to_string(i)}}})},
                               {"stop_reason", "end_turn"}, {"usage", {{"input_tokens", 10 * i}, {"output_tokens", 5}}}}}});
    // Files a1, a3 and a5 get the unknown kind, each with a key named after its number. The key in
    // the log therefore tells which file was reported.
    if (i % 2 == 1) text += line({{"type", "mystery"}, {"n" + std::to_string(i), 1}});
    // This puts a broken line in a2 and a5, two files whose log entries must come out in that
    // order even when different threads read them.
    if (i % 3 == 2) text += "{not json\n";
    write_text(claude / "-work-proj" / ("a" + std::to_string(i) + ".jsonl"), text);
  }
  // The folder named here is not created, so the session is read and then hidden.
  write_text(claude / "-gone" / "g.jsonl", prompt(home / "gone", "lost"));
  write_text(claude / "-work-proj" / "quiet.jsonl", line({{"type", "user"}, {"cwd", project.string()}, {"isMeta", true}}));
  // Rollouts 1 and 2 share the newest time, 10:40, and their used values are 11 and 12. Which one
  // wins depends on the order in which results are combined, so the tie exposes any dependence on
  // thread timing.
  const int minutes[] = {20, 40, 40, 5};
  for (int i = 0; i < 4; ++i) {
    std::string text = line({{"timestamp", stamp(0)}, {"type", "session_meta"},
                             {"payload", {{"cwd", project.string()}, {"timestamp", stamp(0)}}}});
    text += line({{"timestamp", stamp(1)}, {"type", "event_msg"},
                  {"payload", {{"type", "user_message"}, {"message", "codex task " + std::to_string(i)}}}});
    Json window = {{"used_percent", 10.0 + i}, {"window_minutes", 300}, {"resets_in_seconds", 60}};
    text += line({{"timestamp", stamp(minutes[i])}, {"type", "event_msg"},
                  {"payload", {{"type", "token_count"}, {"info", nullptr}, {"rate_limits", {{"primary", window}}}}}});
    // Rollouts 0, 2 and 3 carry the unknown event, so a reading in path order reports it for
    // rollout-0.
    if (i != 1) text += line({{"timestamp", stamp(2)}, {"type", "event_msg"}, {"payload", {{"type", "oddity"}, {"k" + std::to_string(i), 1}}}});
    write_text(codex / ("rollout-" + std::to_string(i) + ".jsonl"), text);
  }
}

// Later changes: lines appended to two transcripts (a new unknown kind in both, a newer rate
// window) and two new transcripts that the next full pass finds.
void change_history(const fs::path& home, const fs::path& project) {
  const fs::path claude = home / ".claude" / "projects" / "-work-proj";
  const fs::path codex = home / ".codex" / "sessions" / "2025" / "03" / "01";
  for (const char* name : {"a1.jsonl", "a4.jsonl"}) {
    std::ofstream out(claude / name, std::ios::app);
    out << prompt(project, std::string("more in ") + name) << R"({"type":"riddle","x":1})" << "\n";
  }
  {
    std::ofstream out(codex / "rollout-3.jsonl", std::ios::app);
    // The time of 11:00 is later than any window in the first history, so 77 must replace the
    // earlier value.
    out << R"({"timestamp":"2025-03-01T11:00:00Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":77.0,"window_minutes":300,"resets_in_seconds":60}}}})"
        << "\n";
  }
  // The two new files share an unknown kind but differ in keys: the one in b1 has just type, the
  // one in b2 also y. The keys in the log thus confirm that b1 came first.
  write_text(claude / "b1.jsonl", prompt(project, "new one") + R"({"type":"enigma"})" + "\n");
  write_text(claude / "b2.jsonl", prompt(project, "new two") + R"({"type":"enigma","y":2})" + "\n");
}

// Holds what one complete run shows to the outside, as text, so that two runs can be compared byte
// for byte. The view is the one after the first pass, while deltas and log cover the whole run.
struct HistoryRead {
  std::string view;
  std::vector<std::string> deltas;
  std::string log;
  std::vector<unsigned> readers;  // per pass
};

// Builds the same history afresh in the same home for each call. Paths appear in the log and the
// view, so another folder would make two equal runs look different.
HistoryRead read_history(TempHome& home, const fs::path& project, unsigned threads) {
  std::error_code ec;
  fs::remove_all(home.home() / ".claude", ec);
  fs::remove_all(home.home() / ".codex", ec);
  write_history(home.home(), project);
  hk::testing::FakeHost fake;
  hk::set_host(&fake);
  // Versions start from zero again, without which the second run would differ from the first in
  // every delta.
  reset_sessions_registry();
  HistoryRead out;
  WatcherState state = new_watcher_state(home.home().string());
  state.read_threads = threads;
  state.pool_bytes = 0;
  // Notes the number of readers between scan and publish, one entry per pass, including passes
  // that read nothing.
  auto pass = [&](bool first) {
    SessionsChange change = scan_sessions(state);
    out.readers.push_back(change.readers);
    publish_sessions(state, change, first);
  };
  hk::testing::capture_log();
  pass(true);
  // Taken before the history changes, so it shows the outcome of the first pass alone.
  out.view = to_compact(get_sessions());
  change_history(home.home(), project);
  // The next pass walks the folders too, whatever an earlier test left requested.
  request_session_rescan();
  // The count stands at 1 here, so the loop must run before it checks. It adds five passes to the
  // first, which gives the six entries in readers.
  do {
    pass(false);
  } while (state.pass_count % kFullPassEvery != 1);
  out.log = hk::testing::captured_log();
  for (const auto& e : fake.emitted()) out.deltas.push_back(to_compact(e.payload));
  // The fake host ends with this function, so its deltas are copied out first and the global
  // pointer is cleared before returning.
  hk::set_host(nullptr);
  return out;
}

TEST(WatcherReadThreads, EightThreadsReadAHistoryExactlyAsOneDoes) {
  TempHome home;
  const fs::path project = home.root() / "work" / "proj";
  fs::create_directories(project);
  const HistoryRead one = read_history(home, project, 1);
  const HistoryRead eight = read_history(home, project, 8);

  // The first pass read the twelve transcripts on one thread and on eight; the next one the
  // three that grew and the two it found, then nothing changed.
  EXPECT_EQ(one.readers, (std::vector<unsigned>{1, 1, 0, 0, 0, 0}));
  // The number of readers does not exceed the number of files: eight threads meet twelve files in
  // the first pass and all work, but five files in the second occupy five.
  EXPECT_EQ(eight.readers, (std::vector<unsigned>{8, 5, 0, 0, 0, 0}));

  EXPECT_EQ(eight.view, one.view);
  EXPECT_EQ(eight.deltas, one.deltas);
  // The log is compared as well, because messages written directly from the reading threads would
  // come out in a different order from run to run.
  EXPECT_EQ(eight.log, one.log);

  // And what one thread gives is a reading in path order.
  Json shown = Json::parse(one.view);
  // Six Claude and four Codex sessions are shown. The twelve files also include the one whose
  // folder is gone and the one without a prompt, and neither appears.
  EXPECT_EQ(shown["sessions"].size(), 10u);
  EXPECT_EQ(shown["codex"]["primary"]["used"], 12.0);  // rollout-2: the later of the two newest
  EXPECT_EQ(Json::parse(one.deltas.back())["codex"]["primary"]["used"], 77.0);
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = one.log.find(text); at != std::string::npos; at = one.log.find(text, at + 1)) ++n;
    return n;
  };
  // An unknown kind is reported once for the whole run, from the first file in path order that has
  // it: a1, although a3 and a5 have it too.
  EXPECT_EQ(count("unknown Claude line type \"mystery\" in a1.jsonl (keys: type, n1)"), 1u);
  EXPECT_EQ(count("unknown Claude line type \"mystery\""), 1u);
  EXPECT_EQ(count("unknown Codex event \"oddity\" in rollout-0.jsonl"), 1u);
  EXPECT_EQ(count("unknown Codex event \"oddity\""), 1u);
  EXPECT_EQ(count("unknown Claude line type \"riddle\" in a1.jsonl"), 1u);
  EXPECT_EQ(count("unknown Claude line type \"enigma\" in b1.jsonl (keys: type)"), 1u);
  EXPECT_EQ(count("unknown Claude line type \"enigma\""), 1u);
  // Broken lines are reported per file, so a2 and a5 give one entry each, in contrast to unknown
  // kinds.
  EXPECT_EQ(count("is not JSON"), 2u);
  EXPECT_LT(one.log.find("a2.jsonl is not JSON"), one.log.find("a5.jsonl is not JSON"));
  // A folder inside the home is logged with ~ in place of the home path.
  EXPECT_EQ(count("hiding sessions whose folder no longer exists: ~/gone (1)"), 1u);
}

}  // namespace
}  // namespace hk::sessions
