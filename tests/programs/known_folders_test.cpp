#include "programs/known_folders.h"

#include <gtest/gtest.h>

#include "support/fake_programs.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_text;

TEST(KnownFolders, AsksSessionsThenTasksWithTheTextAsGiven) {
  std::vector<std::string> asked;
  set_session_folder_check([&](const std::string& f) {
    asked.push_back("sessions " + f);
    return f == "/work/session";
  });
  set_task_folder_check([&](const std::string& f) {
    asked.push_back("tasks " + f);
    return f == "/work/task" || f == "/work/worktree";
  });
  EXPECT_TRUE(is_known_folder("/work/session"));
  EXPECT_TRUE(is_known_folder("/work/worktree"));
  EXPECT_FALSE(is_known_folder("/work/task/"));
  EXPECT_FALSE(is_task_folder("/work/session"));
  EXPECT_EQ(asked, (std::vector<std::string>{"sessions /work/session", "sessions /work/worktree",
                                             "tasks /work/worktree", "sessions /work/task/", "tasks /work/task/",
                                             "tasks /work/session"}));
  set_session_folder_check(nullptr);
  set_task_folder_check(nullptr);
  EXPECT_FALSE(is_known_folder("/work/session"));
}

TEST(KnownFolders, SplitLineSuffixResolvesFilesInsideTheFolder) {
  TempHome t;
  auto root = t.root() / "proj";
  auto main_rs = write_text(root / "src" / "main.rs", "fn main() {}\n");
  auto colon = write_text(root / "notes.txt:", "x");
  auto first = write_text(root / ":12", "x");
  auto one = write_text(root / "a.txt:1", "x");
  write_text(t.root() / "outside.txt", "x");
  fs::create_symlink(t.root() / "outside.txt", root / "out-link");
  fs::create_symlink(main_rs, root / "in-link");
  fs::create_symlink(root, t.root() / "proj-link");
  struct Case {
    std::string folder, reference;
    std::optional<fs::path> expected;
  } cases[] = {
      {root.string(), "src/main.rs:12:5", main_rs},
      {root.string(), "  src/main.rs:12 ", main_rs},
      {root.string(), "notes.txt:", colon},
      {root.string(), ":12", first},
      {root.string(), "a.txt:1:2:3", one},
      {root.string(), main_rs.string() + ":3", main_rs},
      {root.string(), "in-link", main_rs},
      {(t.root() / "proj-link").string(), "src/main.rs", main_rs},
      {root.string(), "../outside.txt", std::nullopt},
      {root.string(), (t.root() / "outside.txt").string(), std::nullopt},
      {root.string(), "out-link", std::nullopt},
      {root.string(), "src", std::nullopt},
      {root.string(), "", std::nullopt},
      {root.string(), "missing.rs:4", std::nullopt},
      {(t.root() / "gone").string(), "src/main.rs", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.reference);
    EXPECT_EQ(split_line_suffix(c.folder, c.reference), c.expected);
  }
}

}  // namespace
}  // namespace hk
