/*
 * Calls the window and system commands by name, as a window would, and checks the answer together
 * with what the fake host was told. A command that worked without a result answers a JSON null; a
 * failed one answers its error text. Some commands remember what they last did or answered, such
 * as the launcher's size and whether the canvas is shown, so the order of calls within a test
 * matters.
 */
#include "core/commands.h"
#include "platform/autostart.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

namespace hk {
namespace {

class SystemCommands : public hk::testing::ShellTest {
 protected:
  // The base set-up comes first; the registration is what lets command_body find the names used
  // here.
  void SetUp() override {
    ShellTest::SetUp();
    register_window_commands();
  }
  CommandResult call(const std::string& name, Json args = Json::object()) {
    const CommandBody* body = command_body(name);
    // ASSERT_NE cannot stand here, since it returns nothing from a function that must give a
    // value; the null check that follows keeps a wrong name from crashing the test.
    EXPECT_NE(body, nullptr) << name;
    if (!body) return std::unexpected("no body");
    return (*body)(Args(args, "main"));
  }
};

TEST_F(SystemCommands, FitLauncherClampsRoundsAndSkipsAnUnchangedSize) {
  struct Case {
    double height;
    const char* size;
  };
  // Heights are held between 120 and 640 and rounded to whole pixels: 50 gives 120, 1000 gives
  // 640, 300.5 goes up to 301 and 300.4 down to 300. The rows differ in final size, so the first
  // call of each has work to do.
  for (const Case& c : {Case{50, "size launcher 720x120"}, Case{1000, "size launcher 720x640"},
                        Case{300.5, "size launcher 720x301"}, Case{300.4, "size launcher 720x300"}}) {
    SCOPED_TRACE(c.height);
    fake.clear();
    ASSERT_EQ(call("fit_launcher", Json{{"height", c.height}}), Json(nullptr));
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{c.size, "round launcher 20"}));
    fake.clear();
    ASSERT_EQ(call("fit_launcher", Json{{"height", c.height}}), Json(nullptr));
    EXPECT_TRUE(fake.calls().empty());
  }
  // With the window gone the command still succeeds and asks nothing of the host.
  fake.close_window("launcher");
  fake.clear();
  EXPECT_EQ(call("fit_launcher", Json{{"height", 200}}), Json(nullptr));
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(SystemCommands, TrayBadgeShowsTheCountAndZeroClearsIt) {
  ASSERT_EQ(call("set_tray_badge", Json{{"count", 3}}), Json(nullptr));
  EXPECT_EQ(fake.tray_title(), "3");
  ASSERT_EQ(call("set_tray_badge", Json{{"count", 0}}), Json(nullptr));
  EXPECT_EQ(fake.tray_title(), "");
}

TEST_F(SystemCommands, NotificationsAreCutWithoutAnEllipsis) {
  struct Case {
    std::string title, body, shown;
  };
  const std::string eighty(80, 't');
  // Titles stop at 80 characters and bodies at 240. Characters are counted, not bytes: the é takes
  // two bytes in UTF-8, yet 79 x still follow it.
  const Case cases[] = {
      {std::string(100, 'a'), "b", "notify " + std::string(80, 'a') + ": b"},
      {eighty, "b", "notify " + eighty + ": b"},
      {"é" + std::string(85, 'x'), std::string(300, 'y'), "notify é" + std::string(79, 'x') + ": " + std::string(240, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.size());
    fake.clear();
    ASSERT_EQ(call("desktop_notify", Json{{"title", c.title}, {"body", c.body}}), Json(nullptr));
    EXPECT_EQ(fake.calls(), std::vector<std::string>{c.shown});
  }
  // A host failure is both answered to the caller and logged.
  fake.fail("notify", "No notification daemon is running.");
  hk::testing::capture_log();
  auto failed = call("desktop_notify", Json{{"title", "t"}, {"body", "b"}});
  std::string log = hk::testing::captured_log();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No notification daemon is running.");
  EXPECT_NE(log.find("could not show a notification: No notification daemon is running."), std::string::npos);
}

TEST_F(SystemCommands, CanvasShownAnswersAndRemembersWithoutAnEvent) {
  fake.show_window("main");
  // A minimized window counts as not shown, even though it is open.
  fake.set_minimized("main", true);
  EXPECT_EQ(call("canvas_shown"), Json(false));
  fake.set_minimized("main", false);
  EXPECT_EQ(call("canvas_shown"), Json(true));
  EXPECT_TRUE(fake.emitted().empty());
  report_main_shown();  // same state as answered: nothing to tell
  EXPECT_TRUE(fake.emitted().empty());
}

TEST_F(SystemCommands, ShowCanvasHidePanelsAndQuit) {
  fake.show_window("popover");
  fake.show_window("launcher");
  EXPECT_EQ(call("hide_launcher_window"), Json(nullptr));
  EXPECT_FALSE(visible("launcher"));
  EXPECT_EQ(call("show_canvas"), Json(nullptr));
  EXPECT_FALSE(visible("popover"));
  EXPECT_TRUE(visible("main"));
  // show_canvas has already hidden the popover; hiding it again is no error.
  EXPECT_EQ(call("hide_popover_window"), Json(nullptr));
  hk::testing::capture_log();
  EXPECT_EQ(call("quit_app"), Json(nullptr));
  EXPECT_EQ(wait_for_exit(), 0);
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("[harborkit] quitting on a quit_app call from main\n"), std::string::npos) << log;
}

TEST_F(SystemCommands, AutostartAnswersTheStateReadBack) {
  EXPECT_EQ(call("get_autostart"), Json(false));
  hk::testing::capture_log();
  EXPECT_EQ(call("set_autostart", Json{{"on", true}}), Json(true));
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("launch at login on"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(home.root() / "config" / "autostart" /
                                      "com.plumwick.qz.harborkit-next.desktop"));
  EXPECT_EQ(call("get_autostart"), Json(true));
  // The desktop's own settings may hide the entry; the answer is what is read back.
  hk::testing::write_text(autostart_file_path(), "[Desktop Entry]\nHidden=true\n");
  EXPECT_EQ(call("get_autostart"), Json(false));
  EXPECT_EQ(call("set_autostart", Json{{"on", false}}), Json(false));
}

TEST_F(SystemCommands, AutostartFailureIsAnsweredAndNotLogged) {
  // A file where the autostart folder should be makes the write fail.
  hk::testing::write_text(home.root() / "config" / "autostart", "not a folder");
  hk::testing::capture_log();
  auto answer = call("set_autostart", Json{{"on", true}});
  std::string log = hk::testing::captured_log();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Could not turn on launch at login: ")) << answer.error();
  // The searched words also occur in the error answer, so this rules out logging the failure as
  // well as the success line.
  EXPECT_EQ(log.find("launch at login"), std::string::npos) << log;
}

TEST_F(SystemCommands, PowerToysIsNeverThereOnLinux) {
  auto answer = call("open_powertoys_settings");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "PowerToys is not installed");
}

}  // namespace
}  // namespace hk
