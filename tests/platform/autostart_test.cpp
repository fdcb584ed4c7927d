/*
 * Checks starting with the desktop session, which is kept as a desktop entry file and its icon
 * under the home's folders. Turning it on writes both and turning it off removes both, and the
 * state is read back from the entry file. A temporary home comes first in the tests that touch
 * files, so the paths point into it.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_host.h"
#include "support/temp_home.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, OnWritesTheDesktopEntryAndOffRemovesIt) {
  hk::testing::TempHome home;
  fs::path expected = home.root() / "config" / "autostart" / "com.plumwick.qz.harborkit-next.desktop";
  EXPECT_EQ(autostart_file_path(), expected);
  EXPECT_FALSE(autostart_registered());

  ASSERT_TRUE(write_autostart(true));
  EXPECT_TRUE(autostart_registered());
  std::string text = hk::testing::read_text(expected);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Harborkit Voza\n")) << text;
  EXPECT_NE(text.find("\nExec=/"), std::string::npos) << text;
  // A Linux desktop has a tray, not a menu bar, and its session manager shows this line.
  EXPECT_NE(text.find("\nComment=Tray launcher and canvas for Claude Code and Codex runs\n"), std::string::npos) << text;
  // Session managers list the entry with the application's icon.
  fs::path icon = autostart_icon_path();
  EXPECT_EQ(icon, home.root() / "data" / "icons" / "hicolor" / "scalable" / "apps" / "com.plumwick.qz.harborkit-next.svg");
  EXPECT_NE(text.find("\nIcon=" + icon.string() + "\n"), std::string::npos) << text;
  EXPECT_TRUE(hk::testing::read_text(icon).starts_with("<svg ")) << hk::testing::read_text(icon);

  ASSERT_TRUE(write_autostart(false));
  EXPECT_FALSE(fs::exists(expected));
  EXPECT_FALSE(fs::exists(icon));
  EXPECT_FALSE(autostart_registered());
  EXPECT_TRUE(write_autostart(false));  // already off is no error
}

// A desktop can switch an entry off by marking it hidden and leaving the file, so the file's
// presence alone does not mean on.
TEST(Autostart, AnEntryHiddenByTheDesktopCountsAsOff) {
  hk::testing::TempHome home;
  hk::testing::write_text(autostart_file_path(), "[Desktop Entry]\nType=Application\nHidden=true\n");
  EXPECT_FALSE(autostart_registered());
}

TEST(Autostart, ExecPathsAreQuotedForDesktopEntries) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // A plain path stays bare, and a space or special character brings quotes. A dollar sign or
  // quote gets two backslashes, since the entry's string rules undo one level before the Exec
  // rules undo the other. A percent sign is doubled because it starts a field code.
  const Case cases[] = {
      {"/opt/harborkit/harborkit", "/opt/harborkit/harborkit"},
      {"/home/a b/harborkit", "\"/home/a b/harborkit\""},
      {"/x/$HOME/100%", "\"/x/\\\\$HOME/100%%\""},
      {"/x/\"q\"", "\"/x/\\\\\"q\\\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktop_exec_quote(c.path), c.exec);
  }
}

TEST(Autostart, TheMemoryHostAnswersFromTheFile) {
  hk::testing::TempHome home;
  hk::testing::FakeHost memory;
  ASSERT_TRUE(memory.set_autostart(true));
  EXPECT_TRUE(fs::exists(autostart_file_path()));
  EXPECT_TRUE(memory.autostart_enabled());
  // Deleting the file behind the host's back shows that it keeps no remembered answer.
  fs::remove(autostart_file_path());
  EXPECT_FALSE(memory.autostart_enabled());
}

}  // namespace
}  // namespace hk
