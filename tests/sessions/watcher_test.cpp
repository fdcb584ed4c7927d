// The sessions watcher, one pass at a time, in a private home folder, with its registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/time.h"
#include "platform/testing/fake_host.h"
#include "sessions/registry.h"
#include "sessions/watcher.h"
#include "support/temp_home.h"

namespace hk::sessions {
namespace {

namespace fs = std::filesystem;
using hk::testing::TempHome;
using hk::testing::write_text;

std::string prompt(const fs::path& cwd, const std::string& text) {
  return Json{{"type", "user"}, {"cwd", cwd.string()}, {"timestamp", "2025-03-01T10:00:00Z"},
              {"message", {{"content", text}}}}
             .dump() +
         "\n";
}

void set_age(const fs::path& path, std::int64_t seconds_ago) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = now_ms() / 1000 - seconds_ago;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct WatcherFixture : ::testing::Test {
  TempHome home;
  hk::testing::FakeHost fake;
  fs::path project = home.root() / "work" / "proj";
  fs::path claude = home.home() / ".claude" / "projects" / "-work-proj";
  fs::path codex = home.home() / ".codex" / "sessions";
  WatcherState state = new_watcher_state(home.home().string());

  void SetUp() override {
    fs::create_directories(project);
    reset_sessions_registry();
    hk::set_host(&fake);
  }
  void TearDown() override { hk::set_host(nullptr); }

  // Runs passes until the next full one has run.
  SessionsChange full_pass() {
    SessionsChange change;
    do {
      change = scan_sessions(state);
    } while (state.passCount % kFullPassEvery != 1);
    return change;
  }
  std::vector<Json> deltas() {
    std::vector<Json> out;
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
  write_text(codex / "2025" / "03" / "01" / "x" / "rollout-four.jsonl", "");
  write_text(codex / "2025" / "03" / "01" / "x" / "y" / "rollout-five.jsonl", "");
  write_text(claude / "old.jsonl", prompt(project, "old"));
  set_age(claude / "old.jsonl", kLookBackSeconds + 1);
  write_text(claude / "recent.jsonl", prompt(project, "recent"));
  set_age(claude / "recent.jsonl", kLookBackSeconds - 60);

  SessionsChange change = scan_sessions(state);
  std::set<std::string> ids;
  for (const auto& [path, s] : state.tracked) ids.insert(s.id);
  EXPECT_EQ(ids, (std::set<std::string>{"claude:s1", "claude:recent", "codex:rollout-four"}));
  EXPECT_EQ(change.upsert.size(), 2u);
  EXPECT_TRUE(change.remove.empty());

  // A followed transcript that ages past the window is removed by its id.
  set_age(claude / "recent.jsonl", kLookBackSeconds + 5);
  change = scan_sessions(state);
  EXPECT_EQ(change.remove, std::vector<std::string>{"claude:recent"});
  EXPECT_EQ(state.tracked.size(), 2u);
}

TEST_F(WatcherFixture, InvisibleSessionsAreFollowedButNotPublished) {
  write_text(claude / "noprompt.jsonl", "{\"type\":\"user\",\"cwd\":\"" + project.string() + "\",\"isMeta\":true}\n");
  write_text(claude / "nofolder.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"x\"}}\n");
  ASSERT_TRUE(watcher_pass(state, true));
  EXPECT_EQ(state.tracked.size(), 2u);
  Json view = get_sessions();
  EXPECT_EQ(view["sessions"], Json::array());
  EXPECT_EQ(view["ready"], true);
  EXPECT_EQ(view["version"], 1);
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
  SessionsChange change = scan_sessions(state);
  EXPECT_EQ(change.upsert, std::vector<std::string>{file.string()});
  publish_sessions(state, change, false);
  EXPECT_FALSE(watcher_pass(state, false));
  auto sent = deltas();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["version"], 1);
  EXPECT_EQ(sent[1]["version"], 2);
  EXPECT_EQ(sent[1]["full"], false);
  ASSERT_EQ(sent[1]["upsert"].size(), 1u);
  EXPECT_EQ(sent[1]["upsert"][0]["prompts"], 2);
  EXPECT_EQ(sent[1]["upsert"][0]["id"], "claude:live");
  EXPECT_EQ(get_sessions()["version"], 2);
}

TEST_F(WatcherFixture, ADeletedFolderHidesItsSessionsUntilItIsBack) {
  write_text(claude / "a.jsonl", prompt(project, "one"));
  write_text(claude / "b.jsonl", prompt(project, "two"));
  ASSERT_TRUE(watcher_pass(state, true));
  EXPECT_EQ(get_sessions()["sessions"].size(), 2u);
  fs::remove_all(project);
  ::testing::internal::CaptureStderr();
  SessionsChange change = full_pass();
  std::string log = ::testing::internal::GetCapturedStderr();
  std::sort(change.remove.begin(), change.remove.end());
  EXPECT_EQ(change.remove, (std::vector<std::string>{"claude:a", "claude:b"}));
  EXPECT_NE(log.find("sessions: hiding sessions whose folder no longer exists: " + project.string() + " (2)\n"),
            std::string::npos);
  fs::create_directories(project);
  ::testing::internal::CaptureStderr();
  change = full_pass();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(change.upsert.size(), 2u);
  EXPECT_NE(log.find("sessions: folder exists again, showing its sessions: " + project.string() + "\n"),
            std::string::npos);
}

TEST_F(WatcherFixture, ARescanRequestMakesTheNextPassWalkTheFolders) {
  ASSERT_TRUE(watcher_pass(state, true));
  write_text(claude / "new.jsonl", prompt(project, "hello"));
  EXPECT_TRUE(scan_sessions(state).upsert.empty());
  request_session_rescan();
  EXPECT_EQ(scan_sessions(state).upsert.size(), 1u);
}

TEST_F(WatcherFixture, OnlyTheCodexLimitsChanged) {
  fs::path rollout = codex / "2025" / "03" / "01" / "rollout-a.jsonl";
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
  EXPECT_EQ(sent[1]["codex"],
            Json::parse(R"({"primary":{"used":12.5,"windowMinutes":300.0,"resetsAt":1740823260000},"secondary":null,"at":1740823200000})"));
}

TEST_F(WatcherFixture, OneIdInTwoFoldersSharesOneEntry) {
  write_text(claude / "same.jsonl", prompt(project, "one"));
  write_text(home.home() / ".claude" / "projects" / "other" / "same.jsonl", prompt(project, "two"));
  ASSERT_TRUE(watcher_pass(state, true));
  Json view = get_sessions();
  ASSERT_EQ(view["sessions"].size(), 1u);
  EXPECT_EQ(view["sessions"][0]["id"], "claude:same");
  fs::remove(claude / "same.jsonl");
  ASSERT_TRUE(watcher_pass(state, false));
  EXPECT_EQ(get_sessions()["sessions"].size(), 0u);
}

TEST(Registry, AnswersExactlyTheEmptyViewBeforeTheFirstPass) {
  reset_sessions_registry();
  EXPECT_EQ(hk::to_compact(get_sessions()),
            R"({"version":0,"ready":false,"days":7,"sessions":[],"codex":null,"roots":{"claude":null,"codex":null}})");
}

}  // namespace
}  // namespace hk::sessions

namespace hk::sessions {
namespace {

TEST(WatcherThread, PublishesItsFirstPassAndStopsWhenAsked) {
  TempHome home;
  hk::testing::FakeHost fake;
  hk::set_host(&fake);
  reset_sessions_registry();
  start_sessions_watcher(home.home().string());
  // The first pass on a loaded machine under sanitizers may take long; a generous deadline.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!get_sessions()["ready"].get<bool>() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(get_sessions()["ready"], true);
  // Stopping waits for the thread to end; once it has, nothing can publish any more.
  auto stopped = std::async(std::launch::async, [] { stop_sessions_watcher(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the watcher did not stop";
  std::uint64_t version = get_sessions()["version"];
  fs::create_directories(home.root() / "p");
  write_text(home.home() / ".claude" / "projects" / "p" / "late.jsonl", prompt(home.root() / "p", "late"));
  request_session_rescan();
  EXPECT_EQ(get_sessions()["version"], version);
  EXPECT_EQ(get_sessions()["sessions"].size(), 0u);
  hk::set_host(nullptr);
}

}  // namespace
}  // namespace hk::sessions
