// The temporary index of a one-owner commit taking the real index's place: only while the real
// index is the very file it was copied from, never past git's own lock or a split index.
#include "owners/index_handover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "owners/commit_lines.h"
#include "owners_fixture.h"

namespace hk::owners {
namespace {

namespace fs = std::filesystem;
using testing::OwnersRepo;

// A repository with a.txt changed in the working tree and a temporary index that stages it.
struct Handover : OwnersRepo {
  fs::path index = dir / ".git" / "index";
  fs::path temporary = home.root() / "temporary-index";
  Handover() {
    write("a.txt", testing::numbered_lines(1, 21));
    fs::copy_file(index, temporary);
    run("GIT_INDEX_FILE=" + temporary.string() + " git add a.txt");
  }
  std::string staged() { return run("git diff --cached --name-only"); }
};

TEST(IndexHandover, TakesTheRealIndexPlaceWhenNothingWroteIt) {
  Handover repo;
  auto seed = read_index_seed(repo.index.string());
  ASSERT_TRUE(seed);
  EXPECT_EQ(repo.staged(), "");
  EXPECT_TRUE(hand_over_index(repo.temporary.string(), *seed));
  EXPECT_EQ(repo.staged(), "a.txt\n");
  EXPECT_FALSE(fs::exists(repo.index.string() + ".lock"));
}

TEST(IndexHandover, GivesWayAndTouchesNothing) {
  struct Row {
    std::string name;
    std::function<void(Handover&)> meddle;
  };
  const std::vector<Row> rows{
      {"the real index was written after the look", [](Handover& r) {
         r.write("b.txt", "b\n");
         r.run("git add b.txt");
       }},
      {"git holds the index lock", [](Handover& r) { testing::write_text(r.index.string() + ".lock", "held"); }},
      {"the index is kept in parts", [](Handover& r) { testing::write_text(r.dir / ".git" / "sharedindex.0000", ""); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Handover repo;
    auto seed = read_index_seed(repo.index.string());
    ASSERT_TRUE(seed);
    row.meddle(repo);
    const std::string before = repo.staged();
    const bool locked = fs::exists(repo.index.string() + ".lock");
    EXPECT_FALSE(hand_over_index(repo.temporary.string(), *seed));
    if (locked) fs::remove(repo.index.string() + ".lock");
    EXPECT_EQ(repo.staged(), before);
    EXPECT_EQ(fs::exists(repo.index.string() + ".lock"), false);
  }
}

TEST(IndexHandover, ALockedIndexAfterTheCommitIsAWarningAndTheLockStays) {
  OwnersRepo repo;
  repo.write("a.txt", testing::numbered_lines(1, 21));
  auto lines = repo.attribute();
  const OwnerGroup* group = testing::group_of(lines, std::nullopt);
  ASSERT_NE(group, nullptr);
  // Another program holds git's lock on the real index from now on.
  const fs::path lock = repo.dir / ".git" / "index.lock";
  testing::write_text(lock, "held");
  auto done = commit_lines(repo.path(), std::nullopt, {"a.txt"}, "Add line 21", group->seen);
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(done->warning);
  EXPECT_TRUE(done->warning->starts_with("The commit is made, but the staging area of its files could not be updated: "));
  EXPECT_EQ(testing::read_text(lock), "held");
  fs::remove(lock);
  EXPECT_EQ(repo.run("git show HEAD:a.txt"), testing::numbered_lines(1, 21));
}

}  // namespace
}  // namespace hk::owners
