// wm_check.cpp: the popover and the launcher under a window manager, with real pointer clicks.
//
// run_desktop_test.sh starts this on its private display and bus with openbox, the
// status-notifier watcher, a tray host and another application's window ("xmessage") up. The
// main thread runs the application as harborkit does; a checker thread:
//   - opens the popover from the tray 20 times and the launcher with its shortcut 20 times,
//     each time right after the other application took the focus, and requires every open to
//     stay open;
//   - clicks inside the open popover and launcher with the pointer (xdotool) and requires
//     each click to act: the search field takes typed text, a row runs its menu item, the gear
//     opens its menu, "Open canvas" shows the canvas; the panel stays open meanwhile.
// Every check prints "ok - …" or "not ok - …"; the exit status is the number of failed checks.
#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "checker.h"
#include "config/config_writer.h"
#include "core/files.h"
#include "core/paths.h"
#include "shell/start.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

constexpr int kOpens = 20;
// A panel that a window manager's focus dance closes does so within milliseconds of opening;
// one that is still open this long after has stayed.
constexpr auto kStay = 600ms;

std::size_t marks(const fs::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  return lines;
}

class WmCheck {
 public:
  WmCheck(Checker& c, DesktopHost& gtk, fs::path marks_file) : c_(c), gtk_(gtk), h_(gtk), marks_(std::move(marks_file)) {}

  // Gives the focus to the other application's window, as a click on it would.
  bool focus_other() {
    if (other_.empty()) {
      auto found = c_.run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^xmessage$"});
      other_ = found.out.substr(0, found.out.find('\n'));
      if (other_.empty()) return false;
    }
    (void)c_.run({"xdotool", "windowactivate", "--sync", other_});
    (void)c_.run({"xdotool", "windowfocus", "--sync", other_});
    return c_.wait_for([&] { return h_.focus_elsewhere(); }, 5s);
  }

  // True when the panel is on screen now and still is after kStay.
  bool stays(const std::string& label) {
    auto end = std::chrono::steady_clock::now() + kStay;
    while (std::chrono::steady_clock::now() < end) {
      if (!visible(h_, label)) return false;
      std::this_thread::sleep_for(20ms);
    }
    return visible(h_, label);
  }

  void open_popover() {
    std::string item = fmt::format("org.kde.StatusNotifierItem-{}-1", static_cast<long>(getpid()));
    (void)c_.run({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                  "org.kde.StatusNotifierItem.Activate", "1200", "12"});
  }

  void open_launcher() { (void)c_.run({"xdotool", "key", "--delay", "50", "ctrl+alt+l"}); }

  // Opens a panel kOpens times, each right after the other application took the focus (which
  // closes the panel when it is open), and counts the opens that stayed.
  void opens(const std::string& label, const std::function<void()>& open, const std::string& how) {
    int opened = 0, stayed = 0, focused = 0;
    for (int round = 0; round < kOpens; ++round) {
      if (!focus_other()) continue;
      if (!c_.wait_for([&] { return !visible(h_, label); }, 5s)) continue;
      open();
      if (!c_.wait_for([&] { return visible(h_, label); }, 10s, 5ms)) continue;
      ++opened;
      if (stays(label)) ++stayed;
      // Keys typed now must reach it: it holds the keyboard focus.
      if (c_.wait_for([&] { return c_.eval(gtk_, label, "document.hasFocus()").value_or(Json()) == Json(true); }, 3s,
                      20ms)) {
        ++focused;
      }
    }
    c_.check(opened == kOpens && stayed == kOpens && focused == kOpens,
             fmt::format("{} opens the {} {} of {} times right after another window took the focus; {} of the {} "
                         "opens stayed and {} took the keyboard focus",
                         how, label, opened, kOpens, stayed, opened, focused),
             "an open that vanished, never came or left the keys elsewhere");
  }

  // A point of the element a selector finds in a panel's page, on the screen: its centre, or
  // `from_top` pixels below its top edge (from its bottom edge when negative).
  std::optional<std::pair<int, int>> spot(const std::string& label, const std::string& selector,
                                          std::optional<int> from_top = std::nullopt) {
    std::string y = from_top ? fmt::format("{} >= 0 ? r.top + {} : r.bottom + {}", *from_top, *from_top, *from_top)
                             : std::string("r.top + r.height / 2");
    auto at = c_.eval(gtk_, label,
                      fmt::format("(() => {{ const e = document.querySelector({}); if (!e) return null;"
                                  " const r = e.getBoundingClientRect(); return [r.left + r.width / 2, {}]; }})()",
                                  to_compact(Json(selector)), y));
    auto frame = h_.window_frame(label);
    if (!at || !at->is_array() || !frame) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(std::lround(frame->x + (*at)[0].get<double>())),
                               static_cast<int>(std::lround(frame->y + (*at)[1].get<double>()))};
  }

  // A real pointer click on an element of a panel's page; false when it is not on screen.
  bool click(const std::string& label, const std::string& selector, std::optional<int> from_top = std::nullopt) {
    auto at = spot(label, selector, from_top);
    if (!at) return false;
    auto clicked = c_.run({"xdotool", "mousemove", "--sync", std::to_string(at->first), std::to_string(at->second),
                           "click", "1"});
    return clicked.code == 0;
  }

  bool page_is(const std::string& label, const std::string& script, const Json& want) {
    return c_.wait_for([&] { return c_.eval(gtk_, label, script).value_or(Json()) == want; }, 5s);
  }

  // The search field of a panel: a click puts the caret there and typed keys reach it.
  bool search_takes_typing(const std::string& label) {
    if (!click(label, "input[data-search]")) return false;
    if (!stays(label)) return false;
    (void)c_.run({"xdotool", "type", "--delay", "40", "mark"});
    return page_is(label, "document.querySelector('input[data-search]').value", Json("mark")) && visible(h_, label);
  }

  bool row_runs(const std::string& label, const std::string& selector) {
    std::size_t before = marks(marks_);
    if (!click(label, selector)) return false;
    return c_.wait_for([&] { return marks(marks_) > before; }, 10s);
  }

  void popover_clicks() {
    int clicks = 0, acted = 0;
    auto count = [&](bool ok, const std::string& what) {
      ++clicks;
      if (ok) ++acted;
      c_.check(ok, "a pointer click in the popover " + what);
    };
    auto reopen = [&] {
      if (visible(h_, "popover")) return true;
      focus_other();
      open_popover();
      return c_.wait_for([&] { return visible(h_, "popover"); }, 10s) && stays("popover");
    };
    if (!reopen()) return c_.check(false, "the popover opens for the clicks");
    count(search_takes_typing("popover"), "on the search field keeps it open and the typed text reaches the field");
    count(row_runs("popover", ".pop-row"), "on a row runs its menu item");
    if (!reopen()) return c_.check(false, "the popover opens again for the gear");
    count(click("popover", "button[aria-label=Settings]") && stays("popover") &&
              page_is("popover", "document.querySelector('button[aria-label=Settings]').getAttribute('aria-expanded')",
                      Json("true")),
          "on the gear opens its menu and the popover stays");
    (void)c_.run({"xdotool", "key", "Escape"});
    if (!reopen()) return c_.check(false, "the popover opens again for Open canvas");
    count(click("popover", ".pop-foot > button.button") && c_.wait_for([&] { return visible(h_, "main"); }, 10s),
          "on Open canvas shows the canvas");
    std::printf("# popover: %d of %d clicks inside it acted\n", acted, clicks);
    h_.hide_window("main");
    c_.wait_for([&] { return !visible(h_, "main"); }, 5s);
  }

  void launcher_clicks() {
    int clicks = 0, acted = 0;
    auto count = [&](bool ok, const std::string& what) {
      ++clicks;
      if (ok) ++acted;
      c_.check(ok, "a pointer click in the launcher " + what);
    };
    focus_other();
    open_launcher();
    if (!c_.wait_for([&] { return visible(h_, "launcher"); }, 10s) || !stays("launcher")) {
      return c_.check(false, "the launcher opens for the clicks");
    }
    count(search_takes_typing("launcher"), "on the search field keeps it open and the typed text reaches the field");
    // A press on the field's rim, above or below the input itself, keeps the typing in the input.
    for (int from_top : {4, -4}) {
      (void)c_.eval(gtk_, "launcher", "document.querySelector('input[data-search]').blur(); true");
      bool kept = click("launcher", ".ln-search", from_top) && stays("launcher");
      if (kept) (void)c_.run({"xdotool", "type", "--delay", "40", "x"});
      count(kept && page_is("launcher", "document.querySelector('input[data-search]').value",
                            Json(from_top > 0 ? "markx" : "markxx")),
            fmt::format("{} px from the field's {} edge keeps the typing in the field", std::abs(from_top),
                        from_top > 0 ? "top" : "bottom"));
    }
    (void)c_.run({"xdotool", "key", "--delay", "40", "BackSpace", "BackSpace"});  // the search is "mark" again
    count(row_runs("launcher", ".ln-row"), "on a result row runs its menu item");
    std::printf("# launcher: %d of %d clicks inside it acted\n", acted, clicks);
  }

 private:
  Checker& c_;
  DesktopHost& gtk_;
  Host& h_;
  fs::path marks_;
  std::string other_;
};

void run_checks(Checker& c, const fs::path& marks_file) {
  if (!c.wait_for([] { return has_host(); }, 30s)) return c.check(false, "the application starts");
  auto* gtk = dynamic_cast<DesktopHost*>(&host());
  if (!gtk) {
    c.check(false, "the desktop host is picked under the window manager");
    return host().exit(0);
  }
  Host& h = *gtk;
  bool ready = c.wait_for([&] {
    return h.has_window("popover") && h.has_window("launcher") && gtk->tray_kind() == "status-notifier";
  });
  c.check(ready, "under openbox the windows are made and the tray item is shown", "tray: " + gtk->tray_kind());
  for (const std::string label : {"popover", "launcher"}) {
    c.wait_for([&] { return c.eval(*gtk, label, "document.readyState").value_or(Json()) == Json("complete"); });
  }
  // Only the welcome slides that an earlier first run left open may show the canvas now.
  bool slides = !visible(h, "main") || c.wait_for([&] {
    return c.eval(*gtk, "main", "!!document.querySelector('.onboarding')").value_or(Json()) == Json(true);
  }, 10s);
  c.check(slides, "with a tray host the canvas stays hidden at start, unless the welcome slides show it");
  // The welcome slides that an earlier first run left open show the canvas once its page has
  // loaded; the panels are checked with the canvas hidden again, as it is after the slides.
  c.wait_for([&] { return c.eval(*gtk, "main", "document.readyState").value_or(Json()) == Json("complete"); });
  if (c.wait_for([&] { return visible(h, "main"); }, 5s)) {
    (void)h.hide_window("main");
    (void)c.wait_for([&] { return !visible(h, "main"); }, 10s);
  }
  WmCheck wm(c, *gtk, marks_file);
  if (!wm.focus_other()) c.check(false, "the other application's window takes the focus");
  wm.opens("popover", [&] { wm.open_popover(); }, "a tray click");
  wm.opens("launcher", [&] { wm.open_launcher(); }, "the launcher shortcut");
  wm.popover_clicks();
  wm.launcher_clicks();
  h.exit(0);
}

}  // namespace
}  // namespace hk

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string artifacts = argc > 1 ? argv[1] : ".";
  // One menu item whose run leaves a line in a file, and a launcher key the window manager
  // does not hold (openbox keeps Alt+Space for its window menu).
  fs::path marks_file = hk::home_dir().value_or(fs::path(artifacts)) / "marks";
  fs::path config = hk::config_path();
  std::error_code ec;
  fs::create_directories(config.parent_path(), ec);
  hk::Json menu = {
      {"items", hk::Json::array({hk::Json{{"type", "script"},
                                          {"title", "Leave a mark"},
                                          {"command", fmt::format("echo x >> '{}'", marks_file.string())}}})},
      {"launcher", {{"enabled", true}, {"shortcut", "Ctrl+Alt+L"}}}};
  if (auto written = hk::write_file_atomic(config, hk::to_pretty(menu)); !written) {
    std::printf("not ok - the test configuration could not be written: %s\n", written.error().c_str());
    return 1;
  }
  hk::Checker checker(artifacts);
  std::thread thread([&] { hk::run_checks(checker, marks_file); });
  char program[] = "harborkit";
  char* args[] = {program, nullptr};
  int code = hk::run(1, args);
  thread.join();
  checker.check(code == 0, "the application ends with exit code 0", std::to_string(code));
  std::printf("%d failed\n", checker.failures());
  return checker.failures();
}
