/*
 * Loads the tracker store from a folder with restore_trackers_store and checks the state behind
 * lock_trackers together with the log lines, for missing and broken files. The saving half follows
 * a change from memory into both files, into a second folder, and through a write that fails. The
 * store is shared by the whole process, so each test first restores from a folder of its own and
 * does not build on what an earlier test left there.
 */
#include "trackers/trackers_restore.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_host.h"
#include "support/temp_home.h"
#include "trackers/trackers_store.h"
#include "support/log_capture.h"

namespace hk::trackers {
namespace {

namespace fs = std::filesystem;
using hk::testing::read_text;
using hk::testing::write_text;

// Capturing starts before the load, so the returned text holds the lines that the load itself
// logs.
std::string restore(const fs::path& dir) {
  hk::testing::capture_log();
  restore_trackers_store(dir);
  return hk::testing::captured_log();
}

TEST(TrackersRestore, NeitherFileGivesAnEmptyStoreAndThreeZeros) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "s";
  std::string log = restore(dir);
  EXPECT_NE(log.find("[harborkit] trackers: 0 accounts, 0 folders mapped, 0 links\n"), std::string::npos) << log;
  // Missing files are a normal first start: nothing is reported as unreadable, and loading alone
  // does not create trackers.json.
  EXPECT_EQ(log.find("could not read"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / "trackers.json"));
  auto state = lock_trackers();
  EXPECT_EQ(state->dir, dir);
  EXPECT_EQ(state->file, TrackersFile{});
  EXPECT_EQ(state->links, Links{});
}

TEST(TrackersRestore, ABrokenLinksFileKeepsTheAccountsAndIsSetAside) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "s";
  write_text(dir / "trackers.json",
             R"({"accounts": [{"id": "jira:x"}, {"id": "ado:y"}], "folders": {"/p": {"account": "jira:x"}}})");
  // The text stops after a comma, in the middle of a record, as a file cut short would.
  const std::string broken = R"({"links": {"task:1": {"key": "AB-1",)";
  write_text(dir / "links.json", broken);
  std::string log = restore(dir);
  EXPECT_NE(log.find("trackers: could not read " + (dir / "links.json").string() + ": "), std::string::npos) << log;
  EXPECT_NE(log.find("trackers: 2 accounts, 1 folders mapped, 0 links"), std::string::npos) << log;
  bool found = false;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // The name goes on after this prefix, so the folder is searched for it. The copy must hold the
    // broken text unchanged.
    if (!entry.path().filename().string().starts_with("links.json.broken-")) continue;
    found = true;
    EXPECT_EQ(read_text(entry.path()), broken);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(lock_trackers()->file.accounts.size(), 2u);
}

TEST(TrackersRestore, SaveWritesBothFilesWhole) {
  hk::testing::TempHome home;
  fs::path dir = home.root() / "s";
  (void)restore(dir);
  {
    // The handle is given up at the end of this block, before save_trackers works on the same
    // store.
    auto state = lock_trackers();
    state->links.unlinked.push_back("task:3");
  }
  Json view = save_trackers().json();
  EXPECT_EQ(view["unlinked"], Json::array({"task:3"}));
  auto links = parse_links_file(read_text(dir / "links.json"));
  ASSERT_TRUE(links);
  EXPECT_EQ(links->unlinked, std::vector<std::string>{"task:3"});
  EXPECT_TRUE(parse_trackers_file(read_text(dir / "trackers.json")));
}

TEST(TrackersRestore, AStoreLoadedFromAnotherFolderWritesBothFilesThereAtItsFirstSave) {
  hk::testing::TempHome home;
  for (const char* folder : {"first", "second"}) {
    SCOPED_TRACE(folder);
    fs::path dir = home.root() / folder;
    (void)restore(dir);
    // The same empty store in both folders: what was written to the first says nothing
    // about the second.
    (void)save_trackers();
    EXPECT_TRUE(parse_trackers_file(read_text(dir / "trackers.json")));
    EXPECT_TRUE(parse_links_file(read_text(dir / "links.json")));
  }
}

TEST(TrackersRestore, AFailedSaveIsLoggedToldOnceAndKeepsTheChange) {
  hk::testing::TempHome home;
  hk::testing::FakeHost fake;
  // The host is set as a pointer to a local object, so it goes back to null at the end of the
  // test, before fake is destroyed.
  set_host(&fake);
  fs::path dir = home.root() / "s";
  (void)restore(dir);
  (void)save_trackers();  // a save that works ends any earlier streak
  // The regular file has to go first, since create_directories cannot make a folder where a file
  // has that name.
  fs::remove(dir / "links.json");
  fs::create_directories(dir / "links.json");  // a folder in the way: the rename fails
  lock_trackers()->links.unlinked.push_back("task:4");
  hk::testing::capture_log();
  (void)save_trackers();
  (void)save_trackers();
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("trackers: could not save " + (dir / "links.json").string() + ": "), std::string::npos) << log;
  std::size_t notices = 0;
  for (const auto& call : fake.calls()) notices += call.starts_with("notify Tracker settings not saved: ");
  // Two saves failed but the user is told once: only the first failure of a streak gives a notice.
  EXPECT_EQ(notices, 1u);
  // A failed write does not roll back the store, and trackers.json stays readable although
  // links.json could not be replaced.
  EXPECT_EQ(lock_trackers()->links.unlinked, std::vector<std::string>{"task:4"});
  EXPECT_TRUE(parse_trackers_file(read_text(dir / "trackers.json")));
  set_host(nullptr);
}

}  // namespace
}  // namespace hk::trackers
