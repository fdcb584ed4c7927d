/*
 * Runs file opening and folder picking against a fake host that records each request as text, so
 * the tests compare strings such as "open <path>" and no real program starts. A relative path is
 * checked against the task folder, resolved, and then opened, revealed or sent to an editor
 * according to its extension. The fake host and the folder check live on the test's stack but are
 * installed globally, so a test that installs them clears them again before it returns.
 */
#include "programs/task_files.h"

#include <gtest/gtest.h>

#include "config/config_state.h"
#include "support/fake_programs.h"
#include "platform/testing/fake_host.h"
#include "programs/known_folders.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_text;

TEST(TaskFiles, ExtensionsChooseHowAFileOpens) {
  // Extensions are given without their dot. Case is ignored, and an empty extension counts as
  // source text for the editor.
  struct Case {
    std::string ext;
    OpenWith with;
  } cases[] = {{"pdf", OpenWith::DefaultApp}, {"PDF", OpenWith::DefaultApp}, {"numbers", OpenWith::DefaultApp},
               {"gz", OpenWith::FileManager},  {"jar", OpenWith::FileManager},  {"rs", OpenWith::Editor},
               {"", OpenWith::Editor}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(open_with_for_extension(c.ext), c.with);
  }
}

TEST(TaskFiles, OpenFileByKind) {
  TempHome t;
  testing::FakeHost fake;
  set_host(&fake);
  install_config_state(ConfigValues{});  // no editor chosen
  auto project = t.root() / "project";
  auto report = write_text(project / "Report.PDF", "%PDF");
  auto archive = write_text(project / "build.tar.gz", "gz");
  write_text(project / "Makefile", "all:\n");
  // The check compares whole strings, so the same folder with a trailing slash is refused further
  // down. The lambda holds references to locals and must be removed before they go.
  set_task_folder_check([&](const std::string& f) { return f == project.string(); });
  // Both data folders point into the temporary home, which keeps the machine's own desktop entries
  // from supplying an editor for the Makefile case.
  t.set_env("XDG_DATA_HOME", (t.root() / "data-home").string());
  t.set_env("XDG_DATA_DIRS", (t.root() / "data-sys").string());

  // The ":3" suffix is cut off before the lookup, and "build.tar.gz" goes by its last extension,
  // gz.
  ASSERT_TRUE(open_file_blocking(project.string(), "Report.PDF:3"));
  ASSERT_TRUE(open_file_blocking(project.string(), "build.tar.gz"));
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"open " + fs::canonical(report).string(),
                                                    "reveal " + fs::canonical(archive).string()}));
  EXPECT_EQ(open_file_blocking(project.string(), "Makefile").error(),
            "No code editor found. Pick one in Settings › Code editor");
  EXPECT_EQ(open_file_blocking(project.string(), "../x").error(), "../x was not found");
  EXPECT_EQ(open_file_blocking(project.string() + "/", "Makefile").error(), "This folder does not belong to a task");
  fake.fail("open_path", "No application opens this file.");
  EXPECT_EQ(open_file_blocking(project.string(), "Report.PDF").error(), "No application opens this file.");
  set_task_folder_check(nullptr);
  set_host(nullptr);
}

TEST(TaskFiles, PickFolderAnswersThePathWithoutTrailingSlash) {
  testing::FakeHost fake;
  set_host(&fake);
  // Answers are used in the order pushed. A root of "/" loses its only character and becomes "",
  // which stays distinct from the nullopt of a dialog without an answer.
  fake.push_dialog_answer(fs::path("/home/me/project/"));
  fake.push_dialog_answer(fs::path("/"));
  fake.push_dialog_answer(std::nullopt);
  EXPECT_EQ(pick_folder_blocking(), "/home/me/project");
  EXPECT_EQ(pick_folder_blocking(), "");
  EXPECT_EQ(pick_folder_blocking(), std::nullopt);
  EXPECT_EQ(fake.calls()[0], "pick folder Pick the folder for the new task");
  set_host(nullptr);
}

}  // namespace
}  // namespace hk
