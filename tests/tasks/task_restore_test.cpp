/*
 * Covers what happens to tasks.json at start and at each save. restore_task_store points the
 * shared store at a folder and loads the file; tasks recorded as running become stopped, and an
 * unreadable file is renamed aside so that the store can start empty. save_tasks then writes the
 * store back, raises the version and sends the new view to the main window. The save tests call
 * restore first, because that call sets the path they write to. Failures are provoked with real
 * file system objects in a temporary home.
 */
#include "tasks/task_restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "platform/testing/fake_host.h"
#include "support/temp_home.h"
#include "tasks/task_store.h"
#include "support/log_capture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::read_text;
using hk::testing::write_text;

struct Restore {
  std::string log;
};

// Capturing begins before the restore, so the result holds just the lines logged by this start.
Restore restore(const fs::path& dir) {
  hk::testing::capture_log();
  restore_task_store(dir, "/home/someone");
  return Restore{hk::testing::captured_log()};
}

// Set-aside files carry a varying ending after this prefix, so tests find them by listing the
// folder instead of building the name.
std::vector<fs::path> broken_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("tasks.json.broken-")) out.push_back(entry.path());
  }
  return out;
}

TEST(TaskRestore, FirstStartLogsZeroAndWritesNothing) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "state-dir";
  fs::create_directories(dir);
  auto r = restore(dir);
  EXPECT_NE(r.log.find("[harborkit] tasks: 0 tasks in " + (dir / "tasks.json").string() +
                       " (0 were still running and are marked stopped)\n"),
            std::string::npos)
      << r.log;
  // With no file to read, the start must not create one; the first save does that.
  EXPECT_FALSE(fs::exists(dir / "tasks.json"));
  auto store = lock_tasks();
  EXPECT_EQ(store->path, dir / "tasks.json");
  EXPECT_EQ(store->config_dir, dir);
  EXPECT_EQ(store->home, fs::path("/home/someone"));
  EXPECT_TRUE(store->tasks.empty());
  EXPECT_FALSE(store->quitting);
}

TEST(TaskRestore, OnlyRunningTasksAreMarkedStoppedAndTheFileIsRewrittenOnce) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "s";
  // Only a is running. b and c are there to show that queued and plan survive a restart, and c
  // carries a pid without running.
  write_text(dir / "tasks.json", R"({"tasks": [
    {"id": "a", "state": "running", "pid": 4321, "updated": 7, "error": null},
    {"id": "b", "state": "queued"},
    {"id": "c", "state": "plan", "pid": 99}
  ], "settings": {"auto": false}})");
  auto r = restore(dir);
  EXPECT_NE(r.log.find("tasks: 3 tasks in " + (dir / "tasks.json").string() +
                       " (1 were still running and are marked stopped)"),
            std::string::npos)
      << r.log;
  auto on_disk = parse_tasks_file(read_text(dir / "tasks.json"));
  ASSERT_TRUE(on_disk) << on_disk.error();
  ASSERT_EQ(on_disk->tasks.size(), 3u);
  EXPECT_EQ(on_disk->tasks[0].state, "stopped");
  EXPECT_EQ(on_disk->tasks[0].error, "Harborkit was closed while this ran");
  EXPECT_EQ(on_disk->tasks[0].pid, std::nullopt);
  // Marking a task stopped keeps its old stamp: 7 in the file stays 7.
  EXPECT_EQ(on_disk->tasks[0].updated, 7);
  EXPECT_EQ(on_disk->tasks[1].state, "queued");
  EXPECT_EQ(on_disk->tasks[2].state, "plan");
  EXPECT_EQ(on_disk->tasks[2].error, std::nullopt);
  EXPECT_FALSE(on_disk->settings.auto_start);
  auto store = lock_tasks();
  // No pid read from a file is ever kept: it cannot name a run of this process.
  for (const auto& t : store->tasks) EXPECT_EQ(t.pid, std::nullopt) << t.id;
  // The rewrite at start does not count as a change, so the version is still at its beginning.
  EXPECT_EQ(store->version, 0u);
}

TEST(TaskRestore, NoRunningTaskLeavesTheFileBytesAlone) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "s";
  // The compact layout and the trailing spaces differ from what the writer produces, so any
  // rewrite would change these bytes.
  const std::string text = "{\"tasks\": [{\"id\": \"b\", \"state\": \"done\"}]}   ";
  write_text(dir / "tasks.json", text);
  auto r = restore(dir);
  EXPECT_NE(r.log.find("tasks: 1 tasks in"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("(0 were still running"), std::string::npos) << r.log;
  EXPECT_EQ(read_text(dir / "tasks.json"), text);
}

TEST(TaskRestore, ABrokenFileIsSetAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each row breaks at a different point: grammar, a duplicate key, text encoding, and nesting
  // 100,000 levels deep, which would exhaust the stack of a reader that recursed without a limit.
  const Case cases[] = {
      {"syntax error", "{\"tasks\": [ {\"id\": \"x\" ]"},
      {"repeated key", "{\"tasks\": [{\"id\": \"a\", \"id\": \"b\"}]}"},
      {"not UTF-8", std::string("{\"tasks\": [{\"id\": \"\xff\xfe\"}]}")},
      {"nested past the limit",
       "{\"tasks\": [{\"id\": \"a\", \"extra\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hk::testing::TempHome home;
    fs::path dir = home.root() / "s";
    write_text(dir / "tasks.json", c.bytes);
    auto r = restore(dir);
    EXPECT_NE(r.log.find("tasks: " + (dir / "tasks.json").string() + " could not be read ("), std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("), starting empty"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("tasks: 0 tasks in"), std::string::npos) << r.log;
    // Nothing is lost: the old bytes wait beside the store, and a save cannot touch them.
    auto aside = broken_copies(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), c.bytes);
    EXPECT_NE(r.log.find("tasks: kept the unreadable file as " + aside[0].string()), std::string::npos) << r.log;
    {
      auto store = lock_tasks();
      EXPECT_TRUE(store->tasks.empty());
      EXPECT_EQ(store->settings, Settings{});
    }
    // This save creates a new tasks.json under the original name, so the set-aside copy has to
    // keep its bytes and the new file has to parse.
    save_tasks();
    EXPECT_EQ(read_text(aside[0]), c.bytes);
    EXPECT_TRUE(parse_tasks_file(read_text(dir / "tasks.json")));
  }
}

TEST(TaskRestore, AFifoInPlaceOfTheFileIsSetAsideWithoutWaiting) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "s";
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "tasks.json").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The restore therefore runs on its own thread, so that a blocked start is reported after 30
  // seconds.
  auto done = std::async(std::launch::async, [&] { return restore(dir); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the start waited on the FIFO";
  auto r = done.get();
  EXPECT_NE(r.log.find("tasks: " + (dir / "tasks.json").string() + " could not be read (it is not a regular file), starting "
                       "empty"),
            std::string::npos)
      << r.log;
  ASSERT_EQ(broken_copies(dir).size(), 1u);
  EXPECT_TRUE(lock_tasks()->tasks.empty());
}

TEST(TaskStore, SaveWritesTheFileBumpsTheVersionAndTellsMain) {
  hk::testing::TempHome home;
  hk::testing::FakeHost fake;
  set_host(&fake);
  fs::path dir = home.root() / "s";
  (void)restore(dir);
  // The version is read before the change, as the event has to carry exactly one more than this
  // value.
  std::uint64_t before = lock_tasks()->version;
  {
    auto store = lock_tasks();
    Task t;
    t.id = "hk-x-1";
    store->tasks.push_back(t);
  }
  save_tasks();
  auto file = parse_tasks_file(read_text(dir / "tasks.json"));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->tasks.size(), 1u);
  auto events = fake.emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, "main");
  EXPECT_EQ(events[0].event, "tasks://changed");
  EXPECT_EQ(events[0].payload["version"], before + 1);
  EXPECT_EQ(events[0].payload["tasks"][0]["id"], "hk-x-1");
  // The fake lives on this test's stack, so the global host pointer must be cleared before it is
  // destroyed.
  set_host(nullptr);
}

TEST(TaskStore, AFailedSaveIsLoggedAndKeepsTheChange) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "s";
  (void)restore(dir);
  // A file where the folder should be makes every write fail, even for root.
  fs::remove_all(dir);
  // The store still points at tasks.json below this path, which cannot be created now that its
  // parent is a regular file.
  write_text(dir, "not a folder");
  {
    auto store = lock_tasks();
    store->dismissed.push_back("claude:abc");
  }
  hk::testing::capture_log();
  save_tasks();
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("tasks: could not save " + (dir / "tasks.json").string() + ": "), std::string::npos) << log;
  // The change stays in memory after the failed write, so a later save can still store it.
  EXPECT_EQ(lock_tasks()->dismissed, std::vector<std::string>{"claude:abc"});
}

TEST(TaskStore, TheUserHearsOfFailedSavesOncePerStreak) {
  hk::testing::TempHome home;
  hk::testing::FakeHost fake;
  set_host(&fake);
  fs::path dir = home.root() / "s";
  (void)restore(dir);
  // Counts the notifications since the fake was created, so the expected numbers in the steps are
  // running totals.
  auto notices = [&] {
    std::size_t n = 0;
    for (const auto& call : fake.calls()) n += call.starts_with("notify Tasks not saved: Harborkit Voza could not write ");
    return n;
  };
  struct Step {
    const char* name;
    bool blocked;
    std::size_t notices;
  };
  // The totals go 0, 1, 1, 1, 2. A second failure in a row adds nothing, while the successful save
  // in between ends the streak and lets the next failure notify again.
  const Step steps[] = {{"a save that works", false, 0}, {"first failure", true, 1}, {"still failing", true, 1},
                        {"works again", false, 1},
                        {"fails again", true, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    std::error_code ec;
    // Each step starts by removing whatever the previous one left, since dir may be a file or a
    // folder at this point.
    fs::remove_all(dir, ec);
    if (s.blocked) write_text(dir, "not a folder");
    else fs::create_directories(dir);
    hk::testing::capture_log();
    save_tasks();
    (void)hk::testing::captured_log();
    EXPECT_EQ(notices(), s.notices);
  }
  set_host(nullptr);
}

}  // namespace
}  // namespace hk
