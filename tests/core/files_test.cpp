#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_home.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::write_text;

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempHome home;
  auto path = home.root() / "store" / "tasks.json";
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, "first"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(path, "second"));
  EXPECT_EQ(read_text(path), "second");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);  // mode kept
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, KeepsASymbolicLinkAndReplacesItsTarget) {
  TempHome home;
  auto target = write_text(home.root() / "dotfiles" / "config.json", "old");
  auto link = home.root() / "config.json";
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_file_atomic(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(target), "new");
}

TEST(WriteFileAtomic, FailsWithTheSystemsSentenceWhenTheFolderIsMissing) {
  TempHome home;
  auto written = write_file_atomic(home.root() / "missing" / "x.json", "data");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST(WriteNewFile, CreatesWholeButNeverReplaces) {
  TempHome home;
  auto dir = home.root() / "notes";
  fs::create_directories(dir);
  EXPECT_EQ(write_new_file(dir / "img-a-1.png", "first"), (std::expected<bool, std::string>(true)));
  EXPECT_EQ(fs::status(dir / "img-a-1.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(write_new_file(dir / "img-a-1.png", "second"), (std::expected<bool, std::string>(false)));
  EXPECT_EQ(read_text(dir / "img-a-1.png"), "first");
  fs::create_symlink("elsewhere", dir / "img-a-2.png");
  EXPECT_EQ(write_new_file(dir / "img-a-2.png", "third"), (std::expected<bool, std::string>(false)));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  // No temporary file is left behind either way.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  EXPECT_EQ(write_new_file(home.root() / "missing" / "x", "y"),
            (std::expected<bool, std::string>(std::unexpected("No such file or directory"))));
}

TEST(CreateUniqueFile, NeverReplacesAnExistingFile) {
  TempHome home;
  auto a = create_unique_file(home.root(), "config.backup-", 1700, ".json", "a");
  auto b = create_unique_file(home.root(), "config.backup-", 1700, ".json", "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "config.backup-1700.json");
  EXPECT_EQ(b->filename(), "config.backup-1700-1.json");
  EXPECT_EQ(read_text(*a), "a");
  EXPECT_EQ(read_text(*b), "b");
}

TEST(SetAsideBroken, MovesTheFileAsideUnderAFreshName) {
  TempHome home;
  auto path = write_text(home.root() / "tasks.json", "{broken");
  auto aside = set_aside_broken(path);
  ASSERT_TRUE(aside);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(aside->filename().string().starts_with("tasks.json.broken-"));
  EXPECT_EQ(read_text(*aside), "{broken");
}

}  // namespace
}  // namespace hk
