/*
 * Checks what save_trackers makes of the store in memory: the exact text of trackers.json and
 * links.json, the compact view it returns and the event it emits. A test changes the state through
 * lock_trackers, lets go of it, saves, and compares the files with the records. Apart from the
 * kill test and its child process, each test starts from a TrackerWorld, which resets the
 * process-wide store and points it at a private folder. Later parts damage the files, kill a
 * process while it saves, apply random changes and record which files a save opens.
 */
#include "trackers/trackers_store.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "core/process.h"
#include "trackers/store_changes.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

namespace fs = std::filesystem;
using hk::testing::read_text;
using hk::testing::TrackerWorld;
using hk::testing::write_text;

TEST(TrackersStore, FilesHaveTheirExactForm) {
  TrackerWorld w;
  {
    auto state = lock_trackers();
    state->file.accounts.push_back(
        Account{"jira:a.atlassian.net", "jira", "a.atlassian.net", "https://a.atlassian.net", "e@a", "E", "m1",
                {{"ALP", "Alpha"}}});
    state->file.accounts.push_back(Account{"ado:o", "ado", "O", "https://dev.azure.com/O", "", "", "", {}});
    // The folder /z goes in before /a, yet the file lists /a first: folders are ordered by path,
    // while accounts keep the order in which they were added.
    state->file.folders["/z"] = Folder{"ado:o", "P"};
    state->file.folders["/a"] = Folder{"jira:a.atlassian.net", "ALP"};
    // Account errors live beside the file records. They show up in the view below but are not
    // written to trackers.json.
    state->account_errors["ado:o"] = "Token expired or revoked, reconnect in Settings";
    // The values are positional and follow the order of the fields in links.json below, from
    // account and key to at, auto, added and posted. A field inserted in the middle of Link would
    // shift them.
    state->links.links["task:2"] = Link{"jira:a.atlassian.net", "ALP-1", "u", "T", "To Do", "open", "task", "Task",
                                        7, true, {"c1"}, false};
    state->links.events["jira:a.atlassian.net|ALP-1"] = {{"info", "linked", 7}};
    state->links.unlinked = {"task:9"};
  }
  TrackersView saved = save_trackers();
  Json view = saved.json();
  // Compared character for character, so the two-space indent, the field order, the empty list as
  // [] and the absence of a final newline are all part of the format.
  EXPECT_EQ(w.trackers_json(), R"({
  "accounts": [
    {
      "id": "jira:a.atlassian.net",
      "kind": "jira",
      "site": "a.atlassian.net",
      "url": "https://a.atlassian.net",
      "email": "e@a",
      "name": "E",
      "me": "m1",
      "projects": [
        {
          "key": "ALP",
          "name": "Alpha"
        }
      ]
    },
    {
      "id": "ado:o",
      "kind": "ado",
      "site": "O",
      "url": "https://dev.azure.com/O",
      "email": "",
      "name": "",
      "me": "",
      "projects": []
    }
  ],
  "folders": {
    "/a": {
      "account": "jira:a.atlassian.net",
      "project": "ALP"
    },
    "/z": {
      "account": "ado:o",
      "project": "P"
    }
  },
  "rules": {
    "start": true,
    "commit": true,
    "comments": true,
    "plan": false
  },
  "patterns": {
    "branch": "feature/{key}-{slug}",
    "commit": "{key}: {title}"
  }
})");
  // An empty section is still written, as briefs shows with {}.
  EXPECT_EQ(w.links_json(), R"({
  "links": {
    "task:2": {
      "account": "jira:a.atlassian.net",
      "key": "ALP-1",
      "url": "u",
      "title": "T",
      "status": "To Do",
      "cat": "open",
      "type": "task",
      "typeLabel": "Task",
      "at": 7,
      "auto": true,
      "added": [
        "c1"
      ],
      "posted": false
    }
  },
  "events": {
    "jira:a.atlassian.net|ALP-1": [
      {
        "k": "info",
        "h": "linked",
        "at": 7
      }
    ]
  },
  "unlinked": [
    "task:9"
  ],
  "briefs": {}
})");
  // The view: compact, the version first, each account with its error.
  const std::string& compact = saved.text();
  // The text and the parsed form of the view must describe the same data, down to the order of the
  // fields.
  EXPECT_EQ(compact, to_compact(view));
  EXPECT_TRUE(compact.starts_with(R"({"version":1,"accounts":[{"id":"jira:a.atlassian.net")")) << compact;
  EXPECT_NE(compact.find(R"("projects":[],"error":"Token expired or revoked, reconnect in Settings"})"),
            std::string::npos);
  // An account without an error carries an explicit null, so the field is there for both accounts.
  EXPECT_NE(compact.find(R"("projects":[{"key":"ALP","name":"Alpha"}],"error":null})"), std::string::npos);
  EXPECT_TRUE(compact.ends_with(R"("unlinked":["task:9"],"briefs":{}})")) << compact;
  // One save emits one event, and the restore in the constructor of TrackerWorld has emitted none.
  ASSERT_EQ(w.fake.emitted().size(), 1u);
  EXPECT_EQ(w.fake.emitted()[0].label, "main");
  EXPECT_EQ(w.fake.emitted()[0].event, "trackers://changed");
  EXPECT_EQ(w.fake.emitted()[0].payload, view);
  EXPECT_EQ(view, trackers_view(*lock_trackers()));
}

TEST(TrackersStore, EachSaveRaisesTheVersionAlsoBeforeTheFolderIsKnown) {
  TrackerWorld w;
  // With no folder there is nowhere to write, but the save still counts: the version goes to 1 and
  // then 2, and no trackers.json appears.
  lock_trackers()->dir.clear();
  EXPECT_EQ(save_trackers().json()["version"], 1);
  EXPECT_EQ(save_trackers().json()["version"], 2);
  EXPECT_FALSE(fs::exists(w.dir / "trackers.json"));
}

TEST(TrackersStore, ThirtyEventsPerTicketNewestFirst) {
  TrackerWorld w;
  auto state = lock_trackers();
  // Pushes "0" to "30", 31 events for one ticket. Each goes to the front, so "30" leads, the
  // oldest one, "0", falls off the end, and "1" is last of the 30 kept.
  for (int i = 0; i < 31; ++i) push_link_event(*state, "jira:a", "K-1", "run", std::to_string(i));
  const auto& list = state->links.events.at("jira:a|K-1");
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front().h, "30");
  EXPECT_EQ(list.back().h, "1");
}

TEST(TrackersStore, UnreadableFilesAreSetAsideAndTheOtherStillLoads) {
  struct Case {
    const char* name;
    const char* text;
  };
  // The causes are a null, a repeated field, a fraction, an exponent and a byte that is not valid
  // UTF-8. The value 2e3 is refused although it equals 2000, because it is not written as a plain
  // integer. The last text is an ordinary literal since a raw one would not turn \xff into a byte.
  const Case cases[] = {
      {"trackers.json", R"({"accounts": [{"id": "a", "me": null}]})"},
      {"trackers.json", R"({"rules": {"start": true, "start": false}})"},
      {"links.json", R"({"links": {"o": {"key": "K-1", "at": 1.5}}})"},
      {"links.json", R"({"events": {"a|K-1": [{"k": "info", "at": 2e3}]}})"},
      {"trackers.json", "{\"accounts\": [{\"id\": \"\xff\"}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TrackerWorld w;
    bool bad_trackers = std::string(c.name) == "trackers.json";
    // The good file holds one record and the bad one must load as empty, so the sizes 1 and 0
    // below tell which of the two was read.
    write_text(w.dir / "trackers.json",
               bad_trackers ? c.text : R"({"accounts": [{"id": "jira:x"}], "folders": {"/p": {"account": "jira:x"}}})");
    write_text(w.dir / "links.json", bad_trackers ? R"({"links": {"t": {"key": "K-1"}}})" : c.text);
    hk::testing::capture_log();
    restore_trackers_store(w.dir);
    std::string log = hk::testing::captured_log();
    EXPECT_NE(log.find("trackers: could not read " + (w.dir / c.name).string() + ": "), std::string::npos) << log;
    EXPECT_EQ(log.find("could not read " + (w.dir / (bad_trackers ? "links.json" : "trackers.json")).string()),
              std::string::npos);
    {
      auto state = lock_trackers();
      EXPECT_EQ(state->file.accounts.size(), bad_trackers ? 0u : 1u);
      EXPECT_EQ(state->links.links.size(), bad_trackers ? 1u : 0u);
    }
    // The first save after it cannot destroy what was there.
    (void)save_trackers();
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(w.dir)) {
      if (entry.path().filename().string().starts_with(std::string(c.name) + ".broken-")) {
        // Finding the renamed file is not enough: it must still hold the original bytes after the
        // save has written a new file under the old name.
        kept = read_text(entry.path()) == c.text;
      }
    }
    EXPECT_TRUE(kept);
  }
}

// Run by the next test as a separate process: saves a large store again and again until
// it is killed.
TEST(TrackersStoreChild, SavesUntilKilled) {
  // The loop below has no end, so without this variable the test must skip, or a normal run of the
  // binary would hang here.
  const char* dir = std::getenv("HK_TRACKERS_SAVE_LOOP");
  if (!dir) GTEST_SKIP() << "only run by KillDuringSavesNeverLeavesAnUnreadableFile";
  {
    auto state = lock_trackers();
    // The folder is set directly, without a restore, so each child builds its own full store and
    // does not read what the last one left.
    state->dir = dir;
    // Three thousand links and their events make each save long enough for a kill to land in the
    // middle of it.
    for (int i = 0; i < 3000; ++i) {
      std::string owner = "task:" + std::to_string(i);
      state->links.links[owner] = Link{"jira:a", "K-" + std::to_string(i), "u", "a title", "s", "open", "task", "T", i};
      push_link_event(*state, "jira:a", "K-" + std::to_string(i), "info", "linked");
    }
  }
  for (std::uint64_t n = 0;; ++n) {
    // The text has to differ each time, because a save leaves a file alone when nothing in it
    // changed, and the loop would then stop writing.
    lock_trackers()->links.unlinked = {"round:" + std::to_string(n)};
    (void)save_trackers();
  }
}

TEST(TrackersStore, KillDuringSavesNeverLeavesAnUnreadableFile) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "store";
  fs::create_directories(dir);
  // The fixed seed repeats the same delays in each run, though the exact point of the kill still
  // depends on the scheduler.
  std::mt19937 random(12345);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ProcessOptions options;
    // Starts this same test binary again through Linux's /proc, with a filter that selects only
    // the saving test.
    options.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=TrackersStoreChild.SavesUntilKilled"};
    options.env = {{"HK_TRACKERS_SAVE_LOOP", dir.string()}};
    auto child = Child::start(options);
    ASSERT_TRUE(child) << child.error().text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A first save writes links.json after trackers.json, so once it exists both can be read. From
    // the second round on the file is already there and the wait ends at once.
    while (!fs::exists(dir / "links.json") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Sleeps 20 to 219 ms, so the kill falls at a different moment of the save loop from round to
    // round.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
    // SIGKILL cannot be caught, so the child gets no chance to finish a write or tidy up. The wait
    // makes sure it is gone before the files are read.
    child->signal(SIGKILL);
    child->wait();
    auto file = parse_trackers_file(read_text(dir / "trackers.json"));
    auto links = parse_links_file(read_text(dir / "links.json"));
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(links) << links.error();
    // A file that parses but lacks links would be a partial save, so the full count is checked as
    // well.
    EXPECT_EQ(links->links.size(), 3000u);
  }
}

}  // namespace
}  // namespace hk::trackers

namespace hk::trackers {
namespace {

// The kept pieces must join into exactly what writing the whole records gives, whatever
// changed between two saves.
TEST(TrackersStore, KeptPiecesMatchTheWholeRecordsAfterRandomChanges) {
  TrackerWorld w;
  // The fixed seed gives the same changes in each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    {
      auto state = lock_trackers();
      for (int change = 0; change < 5; ++change) {
        // Twelve owners and six keys are few enough that the changes often hit the same record,
        // replacing or erasing what an earlier save has kept. Erasing an absent key does nothing,
        // which covers rounds with fewer real changes.
        std::string owner = "task:" + std::to_string(random() % 12);
        std::string key = "K-" + std::to_string(random() % 6);
        switch (random() % 6) {
          // The line break and the quotes in the title need escaping, so a piece escaped
          // differently from the whole record would show up.
          case 0: state->links.links[owner] = Link{"jira:a", key, "u", "t\n\"q\"", "s", "open", "task", "T", round}; break;
          case 1: state->links.links.erase(owner); break;
          case 2: push_link_event(*state, "jira:a", key, "info", "line \u00e9 " + std::to_string(round)); break;
          case 3: state->links.briefs["jira:a|" + key] = Brief{"s", {"a"}, {}, round, "codex"}; break;
          case 4: state->links.events.erase("jira:a|" + key); break;
          default: state->links.unlinked.push_back(owner); break;
        }
      }
    }
    TrackersView view = save_trackers();
    auto state = lock_trackers();
    // Writing the whole records afresh is the reference for both forms. ASSERT ends the test at
    // the first round that differs, since later rounds would build on the same mismatch.
    ASSERT_EQ(w.links_json(), to_pretty(links_file_json(state->links)));
    ASSERT_EQ(view.text(), to_compact(trackers_view(*state)));
  }
}

}  // namespace
}  // namespace hk::trackers

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "core/files.h"
#include "trackers/settings_commands.h"
#include "support/log_capture.h"

namespace hk::trackers {
namespace {

// The store files whose temporary copies were opened, and whether the next one of links.json
// fails as a full disk does.
std::vector<std::string> g_written;
bool g_fail_links = false;

int recording_open(const char* path, int flags, mode_t mode) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name.find(".tmp-") != std::string::npos) {
    // Drops the leading character and everything from .tmp- on: in .links.json.tmp-1 the marker is
    // at 11, so 10 characters from position 1 give links.json.
    std::string file = name.substr(1, name.find(".tmp-") - 1);
    if (file == "links.json" && g_fail_links) {
      // Clears itself, so exactly one open fails. It returns before the name is recorded, which is
      // why the failing step expects an empty list.
      g_fail_links = false;
      errno = ENOSPC;
      return -1;
    }
    g_written.push_back(file);
  }
  return ::open(path, flags, mode);
}
// Only open is replaced. Syncing and renaming stay real, so the files do end up on disk.
const WriteCalls kRecordingCalls{recording_open, ::fsync, ::rename};

// A save rewrites only the files whose text changed; a file that could not be written is
// written again at the next save, even when nothing else changed.
TEST(TrackersStore, ASaveWritesOnlyTheFilesThatChanged) {
  TrackerWorld w;
  lock_trackers()->links.links["task:1"] = Link{"jira:a", "K-1", "u", "t", "s", "open", "task", "T", 1, false, {}, false};
  set_write_calls(&kRecordingCalls);
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> written;
  };
  // The steps build on each other and must stay in this order: the repeated rules write nothing
  // only because the step before has already saved them, and the last step relies on the write
  // that failed just before it.
  const Step steps[] = {
      {"the first save writes both", [] { (void)save_trackers(); }, {"trackers.json", "links.json"}},
      {"nothing changed", [] { (void)save_trackers(); }, {}},
      {"an unlink changes links.json alone", [] { (void)tracker_unlink("task:1"); }, {"links.json"}},
      {"the rules change trackers.json alone", [] { (void)tracker_set_rules(Rules{false, true, true, true}); },
       {"trackers.json"}},
      {"the same rules again", [] { (void)tracker_set_rules(Rules{false, true, true, true}); }, {}},
      {"a failed write", [] {
         g_fail_links = true;
         hk::testing::capture_log();
         (void)tracker_unlink("task:2");
         (void)hk::testing::captured_log();
       }, {}},
      {"is tried again", [] { (void)save_trackers(); }, {"links.json"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    g_written.clear();
    step.change();
    EXPECT_EQ(g_written, step.written);
  }
  // The calls are set for the whole process, so they are put back here or later tests would go on
  // recording.
  set_write_calls(nullptr);
  auto state = lock_trackers();
  EXPECT_EQ(w.links_json(), to_pretty(links_file_json(state->links)));
  EXPECT_EQ(w.trackers_json(), to_pretty(trackers_file_json(state->file)));
  // Seven steps give version 7: a save raises it even when no file changed or the write failed.
  EXPECT_EQ(state->version, 7u);
}

}  // namespace
}  // namespace hk::trackers
