/*
 * Drives the window, tray and shortcut functions against a fake host that records what they ask of
 * it as ordered strings, so a test can compare the exact sequence of calls. A test brings the
 * windows to a starting state, clears the recording, acts through a direct call or
 * on_window_event, then reads the calls, the emitted events or the log back. The clearing matters
 * because calls made while arranging would otherwise land in the compared list. Log text is
 * collected from capture_log on, so that call comes before the action under test.
 */
#include "shell/windows.h"

#include "shell/tray.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using Clock = std::chrono::steady_clock;

class Windows : public hk::testing::ShellTest {};

// The payloads of every "canvas://shown" sent; each must go to "main" and nowhere else.
std::vector<Json> shown_events(hk::testing::FakeHost& fake) {
  std::vector<Json> out;
  for (const auto& e : fake.emitted()) {
    if (e.event != "canvas://shown") continue;
    // A wrong label fails the test but the payload is still collected, so the caller's own
    // comparison also runs and shows the full sequence.
    EXPECT_EQ(e.label, "main");
    out.push_back(e.payload);
  }
  return out;
}

TEST_F(Windows, ShowingTheCanvasRestoresMaximisesOnceAndReportsOnce) {
  show_main_window();
  // The event comes last, after the window is shown and focused. The second show below lacks both
  // the maximise and the event: the canvas is already on screen, so there is no change to report
  // and a size the user chose is kept.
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
  // A close request only hides the canvas; the window itself must survive so that the next show
  // can bring it back.
  EXPECT_TRUE(fake.window("main").has_value());
  fake.clear();
  show_main_window();
  // Hiding reported false, so this show is a change again and must report true exactly once.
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
  // The steps build on each other and must stay in this order. The last report before them is
  // true; minimising turns it to false, the resize finds it still false and sends nothing, and
  // restoring turns it back to true.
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
  // No window event follows this change, so main_window_visible must take the minimised state into
  // account without being told through on_window_event.
  fake.set_minimized("main", true);
  EXPECT_FALSE(main_window_visible());
}

TEST_F(Windows, TaskbarFailuresAreLoggedAndChangeNothingElse) {
  // The failure stays in force for both the show and the hide, which is why one log holds the two
  // different messages.
  fake.fail("set_activation_policy", "no session bus");
  hk::testing::capture_log();
  show_main_window();
  hide_main_window();
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("could not put the canvas in the task bar: no session bus"), std::string::npos) << log;
  EXPECT_NE(log.find("could not take the canvas out of the task bar: no session bus"), std::string::npos) << log;
  // The canvas is still shown and hidden in the page's eyes: a refused task bar change must not
  // suppress either event.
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
  // The hidden case has to run first, because the visible case shows the canvas and nothing in the
  // loop hides it again.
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

TEST_F(Windows, MissingPanelsAreNoError) {
  // With the windows gone, the hide functions must make no host call at all, not even a hide that
  // fails.
  fake.close_window("popover");
  fake.close_window("launcher");
  fake.clear();
  hide_popover();
  hide_launcher();
  EXPECT_TRUE(fake.calls().empty());
  // The canvas is the one window a request makes again (see the next test).
  fake.close_window("main");
  // Making the window fails here, so showing the canvas stops after the policy call: no show, no
  // focus and no event for a window that does not exist.
  fake.fail("create_window", "no display");
  fake.clear();
  hk::testing::capture_log();
  show_main_window();
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(fake.calls(), std::vector<std::string>{"policy regular"});
  EXPECT_FALSE(main_window_visible());
  EXPECT_NE(log.find("window: main is gone and could not be made again: no display"), std::string::npos) << log;
}

TEST_F(Windows, TheClickGuardLastsThreeHundredFiftyMilliseconds) {
  Clock::time_point now = Clock::now();
  // The clock reads the local variable by reference, so assigning to now moves time without
  // sleeping.
  set_window_clock([&] { return now; });
  fake.show_window("popover");
  on_window_event("popover", WindowEvent::Blurred);
  struct Case {
    int after_ms;
    bool guarded;
  };
  // The limit is exclusive: 349 ms after the hide is still guarded, 350 ms is not.
  for (const Case& c : {Case{0, true}, Case{349, true}, Case{350, false}, Case{2000, false}}) {
    SCOPED_TRACE(c.after_ms);
    Clock::time_point hidden = now;
    now = hidden + std::chrono::milliseconds(c.after_ms);
    EXPECT_EQ(popover_hidden_recently(), c.guarded);
    // Goes back to the moment of the hide so each case counts from there. Without this the third
    // case would ask at 0 + 349 + 350 = 699 ms and no longer test the edge.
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
  hk::testing::capture_log();
  for (const auto& [label, event] : events) on_window_event(label, event);
  std::string log = hk::testing::captured_log();
  // Nine events give eight lines, since the move of the canvas is not logged. Comparing the whole
  // text also catches an extra or reordered line.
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

TEST_F(Windows, ACanvasThatIsGoneIsMadeAgainWhenAskedFor) {
  // A second launch asks for the canvas: one that is gone is made again and shown, so the
  // request is never answered with nothing on screen.
  ASSERT_TRUE(fake.close_window("main"));
  fake.clear();
  hk::testing::capture_log();
  show_main_window();
  std::string log = hk::testing::captured_log();
  auto calls = fake.calls();
  // Stops the test here if nothing was called, since front() on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  // The window must exist before anything else is asked of it, so creation leads the list; the
  // later calls are checked only for the show.
  EXPECT_EQ(calls.front(), "create main");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show main"), calls.end());
  EXPECT_TRUE(visible("main"));
  EXPECT_NE(log.find("window: main was gone; made it again"), std::string::npos) << log;
}

TEST_F(Windows, WithoutATrayTheCanvasOpensAtStartAndSaysHowToReachTheApp) {
  struct Case {
    const char* name;
    bool launcher_works;
    const char* notice;
  };
  const Case cases[] = {
      {"both shortcuts work", true,
       "notice main No tray on this desktop shows the Harborkit Voza icon. Reach it with Alt+Space (the launcher) and "
       "Alt+Shift+D (this canvas), or start Harborkit Voza again to bring this window back."},
      {"the launcher key is taken", false,
       "notice main No tray on this desktop shows the Harborkit Voza icon. Reach it with Alt+Shift+D (this canvas), "
       "or start Harborkit Voza again to bring this window back."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tray, window and shortcut state outlives one round of the loop. Without these resets the
    // second case would not count as a start, and its first tray report would open nothing.
    reset_tray_state();
    reset_window_state();
    reset_shortcut_registry();
    for (const auto& accel : fake.registered_shortcuts()) fake.unregister_shortcut(accel);
    // The refusal must be in place before register_shortcuts runs, because the notice names only
    // shortcuts that were really obtained.
    if (!c.launcher_works) fake.refuse_shortcut("Alt+Space", ShortcutError{true, "already grabbed"});
    hk::testing::capture_log();
    register_shortcuts();
    // Makes sure the canvas is hidden, so that its being visible below can only come from the tray
    // report.
    on_window_event("main", WindowEvent::CloseRequested);
    fake.clear();
    on_tray_shown(false);
    std::string log = hk::testing::captured_log();
    EXPECT_TRUE(visible("main"));
    EXPECT_EQ(calls_with("notice"), std::vector<std::string>{c.notice});
    EXPECT_NE(log.find("tray: no tray shows the icon; opening the canvas"), std::string::npos) << log;
    // A tray that shows the icon later takes the notice away; a tray that goes later does not
    // open the canvas again.
    fake.clear();
    on_tray_shown(true);
    // The empty text after the label is what clears the notice.
    EXPECT_EQ(calls_with("notice"), std::vector<std::string>{"notice main "});
    on_window_event("main", WindowEvent::CloseRequested);
    fake.clear();
    // Same report as at the start of the round, but a tray has been seen by now, so the canvas
    // stays hidden and no notice appears.
    on_tray_shown(false);
    EXPECT_FALSE(visible("main"));
    EXPECT_TRUE(calls_with("notice").empty());
    fake.accept_shortcut("Alt+Space");
  }
}

TEST_F(Windows, WithATrayAtStartNothingOpens) {
  on_tray_shown(true);
  EXPECT_FALSE(visible("main"));
  // With no notice up there is none to clear, so even the empty notice must not be sent.
  EXPECT_TRUE(fake.calls().empty());
}

}  // namespace
}  // namespace hk
