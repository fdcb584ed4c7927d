/*
 * Calls the global shortcut handler directly with key combinations and checks which calls reach
 * the fake host, in which order. The fixture builds on the shared shell fixture, registers the
 * shortcuts and sets two monitors, then clears the recorded calls so a test sees only its own.
 * Window visibility and focus carry over from one press to the next, and the toggling tests rely
 * on that.
 */
#include "shell/shortcut_handler.h"

#include "core/commands.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

namespace hk {
namespace {

const MonitorInfo kLeft{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1.0};
const MonitorInfo kRight{{1920, 0, 1280, 1024}, {1920, 0, 1280, 984}, 2.0};

class ShortcutHandler : public hk::testing::ShellTest {
 protected:
  // The base SetUp must come first, because it installs the host and the configuration and resets
  // the shortcut registry that register_shortcuts then fills.
  void SetUp() override {
    ShellTest::SetUp();
    hk::testing::capture_log();
    register_shortcuts();
    (void)hk::testing::captured_log();
    fake.set_monitors({kLeft, kRight});
    fake.clear();
  }
  void launcher() { on_global_shortcut("Alt+Space"); }
  void canvas() { on_global_shortcut("Alt+Shift+D"); }
};

TEST_F(ShortcutHandler, TheLauncherShortcutToggles) {
  fake.set_cursor(std::pair<double, double>{2500, 500});
  launcher();
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"move launcher 2200,225", "round launcher 20", "show launcher",
                                                    "focus launcher", "emit launcher launcher://shown null"}));
  // The position is also remembered outside the host, for later resizing in place.
  EXPECT_EQ(lock_launcher_position()->at, (std::pair<double, double>{2200, 225}));
  fake.clear();
  launcher();
  EXPECT_EQ(fake.calls(), std::vector<std::string>{"hide launcher"});
}

TEST_F(ShortcutHandler, TheLauncherOpensOnTheMonitorUnderThePointer) {
  struct Case {
    const char* name;
    std::optional<std::pair<double, double>> pointer;
    std::vector<MonitorInfo> monitors;
    const char* move;
  };
  // The last two cases list the right monitor first to tell the fallbacks apart: a pointer outside
  // takes the first monitor, x 2200, while a missing reading counts as (0, 0), which lies on the
  // left one, x 600.
  const Case cases[] = {
      {"left monitor", std::pair<double, double>{10, 10}, {kLeft, kRight}, "move launcher 600,238"},
      {"right monitor", std::pair<double, double>{3000, 10}, {kLeft, kRight}, "move launcher 2200,225"},
      {"outside every monitor: the first", std::pair<double, double>{-50, -50}, {kRight, kLeft},
       "move launcher 2200,225"},
      {"no pointer reading: (0, 0)", std::nullopt, {kRight, kLeft}, "move launcher 600,238"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shortcut toggles, so a launcher left open by the previous case would be hidden instead
    // of moved.
    fake.hide_window("launcher");
    fake.set_cursor(c.pointer);
    fake.set_monitors(c.monitors);
    fake.clear();
    launcher();
    EXPECT_EQ(calls_with("move"), std::vector<std::string>{c.move});
  }
}

TEST_F(ShortcutHandler, TheLauncherOpeningHidesThePopover) {
  fake.show_window("popover");
  fake.clear();
  launcher();
  // The popover must go before the launcher is moved or shown, so its hide is the first call.
  EXPECT_EQ(fake.calls().front(), "hide popover");
  EXPECT_TRUE(visible("launcher"));
}

TEST_F(ShortcutHandler, WhileAnUpdateIsRequiredTheLauncherShortcutShowsTheCanvas) {
  meters::lock_update_state()->required = "2.0.0";
  launcher();
  EXPECT_FALSE(visible("launcher"));
  EXPECT_TRUE(visible("main"));
  canvas();  // the canvas shortcut keeps working: main is focused, so it hides
  EXPECT_FALSE(visible("main"));
  meters::lock_update_state()->required.reset();
}

TEST_F(ShortcutHandler, TheCanvasShortcutCycles) {
  struct Step {
    const char* name;
    std::function<void()> before;
    bool main_visible;
    std::vector<std::string> policy;
  };
  // The steps run in order on the same window, each starting from the state the previous one left.
  // The second only takes focus away from main, and the policy is still set again.
  const Step steps[] = {
      {"hidden: shown and focused", [] {}, true, {"policy regular"}},
      {"shown behind another window: focused", [&] { fake.focus_window("popover"); }, true, {"policy regular"}},
      {"shown and focused: hidden", [] {}, false, {"policy accessory"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    fake.clear();
    canvas();
    EXPECT_EQ(visible("main"), s.main_visible);
    EXPECT_EQ(calls_with("policy"), s.policy);
    if (s.main_visible) {
      EXPECT_TRUE(fake.window("main")->focused);
    }
  }
}

TEST_F(ShortcutHandler, UnknownCombinationsDoNothing) {
  // Alt+Shift+Space differs from the launcher's combination by one modifier, so a partial match is
  // not enough.
  for (const char* accel : {"Alt+K", "Alt+Shift+Space", "not a shortcut"}) {
    SCOPED_TRACE(accel);
    on_global_shortcut(accel);
    EXPECT_TRUE(fake.calls().empty());
  }
}

TEST_F(ShortcutHandler, FitLauncherResizesInPlace) {
  register_window_commands();
  fake.set_cursor(std::pair<double, double>{10, 10});
  launcher();
  fake.clear();
  const CommandBody* fit = command_body("fit_launcher");
  ASSERT_NE(fit, nullptr);
  Json args{{"height", 333}};
  ASSERT_TRUE((*fit)(Args(args, "launcher")));
  // Only the height changes: the width stays 720 and the move repeats the position from opening,
  // 600,238. The corners are rounded again after the resize.
  EXPECT_EQ(fake.calls(),
            (std::vector<std::string>{"size launcher 720x333", "move launcher 600,238", "round launcher 20"}));
}

}  // namespace
}  // namespace hk
