#include "shell/windows.h"

#include "shell/tray.h"
#include "shell_fixture.h"

namespace hk {
namespace {

using Clock = std::chrono::steady_clock;

class Windows : public hk::testing::ShellTest {};

// The payloads of every "canvas://shown" sent; each must go to "main" and nowhere else.
std::vector<Json> shown_events(hk::testing::FakeHost& fake) {
  std::vector<Json> out;
  for (const auto& e : fake.emitted()) {
    if (e.event != "canvas://shown") continue;
    EXPECT_EQ(e.label, "main");
    out.push_back(e.payload);
  }
  return out;
}

TEST_F(Windows, ShowingTheCanvasRestoresMaximisesOnceAndReportsOnce) {
  show_main_window();
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"policy regular", "maximize main", "unminimize main",
                                                    "show main", "focus main", "emit main canvas://shown true"}));
  fake.clear();
  show_main_window();
  EXPECT_EQ(fake.calls(),
            (std::vector<std::string>{"policy regular", "unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(visible("main"));
}

TEST_F(Windows, ClosingTheCanvasHidesItAndDropsTheTaskbarEntry) {
  show_main_window();
  fake.clear();
  on_window_event("main", WindowEvent::CloseRequested);
  EXPECT_EQ(fake.calls(),
            (std::vector<std::string>{"hide main", "emit main canvas://shown false", "policy accessory"}));
  EXPECT_TRUE(fake.window("main").has_value());
  fake.clear();
  show_main_window();
  EXPECT_EQ(shown_events(fake), std::vector<Json>{Json(true)});
  EXPECT_EQ(calls_with("policy"), std::vector<std::string>{"policy regular"});
}

TEST_F(Windows, AMinimisedCanvasCountsAsOffScreen) {
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<Json> emitted;
  };
  show_main_window();
  fake.clear();
  const Step steps[] = {
      {"minimised and blurred", [&] { fake.set_minimized("main", true); on_window_event("main", WindowEvent::Blurred); },
       {Json(false)}},
      {"resized while minimised", [&] { on_window_event("main", WindowEvent::Resized); }, {}},
      {"restored and focused", [&] { fake.set_minimized("main", false); on_window_event("main", WindowEvent::Focused); },
       {Json(true)}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    fake.clear();
    s.act();
    EXPECT_EQ(shown_events(fake), s.emitted);
  }
  fake.set_minimized("main", true);
  EXPECT_FALSE(main_window_visible());
}

TEST_F(Windows, TaskbarFailuresAreLoggedAndChangeNothingElse) {
  fake.fail("set_activation_policy", "no session bus");
  ::testing::internal::CaptureStderr();
  show_main_window();
  hide_main_window();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("could not show the Dock icon: no session bus"), std::string::npos) << log;
  EXPECT_NE(log.find("could not hide the Dock icon: no session bus"), std::string::npos) << log;
  EXPECT_EQ(shown_events(fake), (std::vector<Json>{Json(true), Json(false)}));
}

TEST_F(Windows, PanelsHideWhenTheyLoseFocus) {
  fake.show_window("popover");
  fake.show_window("launcher");
  fake.clear();
  on_window_event("popover", WindowEvent::Blurred);
  on_window_event("launcher", WindowEvent::Blurred);
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"hide popover", "hide launcher"}));
  fake.clear();
  on_window_event("popover", WindowEvent::Blurred);  // already hidden: nothing
  on_window_event("launcher", WindowEvent::Blurred);
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(Windows, ASignInWindowClosedWhileTheCanvasIsHiddenDropsTheTaskbarEntry) {
  struct Case {
    const char* name;
    bool canvas_visible;
    std::vector<std::string> policy;
  };
  const Case cases[] = {{"canvas hidden", false, {"policy accessory"}}, {"canvas visible", true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.canvas_visible) fake.show_window("main");
    ASSERT_TRUE(fake.create_window(hk::testing::sign_in_window()));
    fake.clear();
    on_window_event("claude-login", WindowEvent::Destroyed);
    EXPECT_EQ(calls_with("policy"), c.policy);
  }
}

TEST_F(Windows, MissingWindowsAreNoError) {
  fake.close_window("main");
  fake.close_window("popover");
  fake.clear();
  show_main_window();
  hide_popover();
  hide_launcher();
  EXPECT_EQ(fake.calls(), std::vector<std::string>{"policy regular"});
  EXPECT_FALSE(main_window_visible());
}

TEST_F(Windows, TheClickGuardLastsThreeHundredFiftyMilliseconds) {
  Clock::time_point now = Clock::now();
  set_window_clock([&] { return now; });
  fake.show_window("popover");
  on_window_event("popover", WindowEvent::Blurred);
  struct Case {
    int after_ms;
    bool guarded;
  };
  for (const Case& c : {Case{0, true}, Case{349, true}, Case{350, false}, Case{2000, false}}) {
    SCOPED_TRACE(c.after_ms);
    Clock::time_point hidden = now;
    now = hidden + std::chrono::milliseconds(c.after_ms);
    EXPECT_EQ(popover_hidden_recently(), c.guarded);
    now = hidden;
  }
}

TEST_F(Windows, EveryWindowStateChangeIsLoggedEvenInQuickSuccession) {
  // The same line twice within a second: both are written, nothing is held back.
  const std::pair<const char*, WindowEvent> events[] = {
      {"popover", WindowEvent::Shown},   {"popover", WindowEvent::Focused}, {"popover", WindowEvent::Blurred},
      {"popover", WindowEvent::Hidden},  {"popover", WindowEvent::Shown},   {"popover", WindowEvent::Hidden},
      {"launcher", WindowEvent::CloseRequested}, {"claude-login", WindowEvent::Destroyed},
      {"main", WindowEvent::Moved},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& [label, event] : events) on_window_event(label, event);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "[harborkit] window: popover shown\n"
            "[harborkit] window: popover focused\n"
            "[harborkit] window: popover lost focus\n"
            "[harborkit] window: popover hidden\n"
            "[harborkit] window: popover shown\n"
            "[harborkit] window: popover hidden\n"
            "[harborkit] window: launcher close requested\n"
            "[harborkit] window: claude-login destroyed\n");
}

}  // namespace
}  // namespace hk
