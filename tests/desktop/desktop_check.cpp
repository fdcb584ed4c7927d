// desktop_check.cpp: the application on a real display, checked from a second thread.
//
// run_desktop_test.sh starts this inside dbus-run-session and xvfb-run, with a private HOME,
// an unlocked keyring and a status-notifier watcher. The main thread runs the application
// exactly as harborkit does (hk::run: host selection, single instance, set-up, event loop);
// a checker thread drives it from outside: through the real bridge of the pages, over D-Bus
// like a panel, with xdotool key presses like a user, and through the keyring. Every check
// prints "ok - …" or "not ok - …: why"; the exit status is the number of failed checks.
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/json.h"
#include "core/paths.h"
#include "core/process.h"
#include "platform/embedded_files.h"
#include "platform/desktop_host.h"
#include "platform/host.h"
#include "shell/dispatcher.h"
#include "shell/start.h"
#include "checker.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kProbe = R"js((() => {
  const hk = window.__harborkit || (window.__harborkit = { reply() {}, event() {} });
  if (!window.__hkProbe) {
    window.__hkProbe = { replies: {}, events: [] };
    const reply = hk.reply.bind(hk), event = hk.event.bind(hk);
    hk.reply = (id, ok, value) => { window.__hkProbe.replies[id] = [ok, value]; reply(id, ok, value); };
    hk.event = (name, payload) => { window.__hkProbe.events.push([name, payload]); event(name, payload); };
  }
  return true;
})())js";

// A page of another origin that tries to call in as soon as it loads.
constexpr std::string_view kForeignPage = R"html(<!doctype html><html><body><script>
  window.__hkReply = null;
  window.__harborkit = { reply(id, ok, value) { window.__hkReply = [id, ok, value]; }, event() {} };
  window.webkit.messageHandlers.harborkit.postMessage({ id: 1, cmd: "show_canvas", args: {} });
</script></body></html>)html";

void run_checks(Checker& c) {
  if (!c.wait_for([] { return has_host(); }, 30s)) {
    c.check(false, "the application starts", "no host was installed within 30 s");
    return;
  }
  auto* gtk = dynamic_cast<DesktopHost*>(&host());
  c.check(gtk != nullptr, "the desktop host is picked when a display is present", "another host was installed");
  if (!gtk) return host().exit(0);
  Host& h = *gtk;

  // Set-up creates the three windows, all hidden.
  bool made =
      c.wait_for([&] { return h.has_window("main") && h.has_window("popover") && h.has_window("launcher"); }, 30s);
  c.check(made, "set-up creates main, popover and launcher");
  c.check(!visible(h, "main") && !visible(h, "popover") && !visible(h, "launcher"), "all three windows start hidden");

  // The page of main has loaded and defined its side of the bridge.
  // Without a built interface the binary carries a placeholder page with no bridge client.
  const bool built = !embedded_files().empty();
  const Json expected = Json::array({"complete", built ? "object" : "undefined"});
  const std::string state_script = "[document.readyState, typeof window.__harborkit]";
  bool loaded = c.wait_for([&] { return c.eval(*gtk, "main", state_script).value_or(Json()) == expected; }, 30s);
  auto state = c.eval(*gtk, "main", state_script);
  c.check(loaded, built ? "main loads the interface from app://localhost/" : "main loads the placeholder page",
          state ? to_compact(*state) : state.error());
  auto origin = c.eval(*gtk, "main", "window.location.origin + window.location.pathname + window.location.search");
  c.check(origin && *origin == Json("app://localhost/index.html?window=main"),
          "main shows app://localhost/index.html?window=main", origin ? to_compact(*origin) : origin.error());
  auto probed = c.eval(*gtk, "main", std::string(kProbe));
  c.check(probed && *probed == Json(true), "the probe is installed in main", probed ? "" : probed.error());

  // A first run opens the welcome slides on the canvas by itself; the check below starts from a
  // hidden canvas, as a later run does.
  if (visible(h, "main")) {
    (void)h.hide_window("main");
    (void)c.wait_for([&] { return !visible(h, "main"); }, 10s);
  }
  // show_canvas through the real bridge: main appears and its page hears "canvas://shown".
  (void)c.eval(*gtk, "main",
               "window.webkit.messageHandlers.harborkit.postMessage({id: 900001, cmd: 'show_canvas', args: {}}); true");
  bool shown = c.wait_for([&] { return visible(h, "main"); }, 30s, 5ms);
  c.check(shown, "show_canvas shows main");
  // Its first picture on screen is the page's dark background, never the theme's light grey,
  // even before the page has drawn.
  if (auto frame = h.window_frame("main"); shown && frame) {
    std::string first = c.artifacts() + "/main-first-frame.png";
    auto grabbed = c.run({"import", "-window", "root", "-crop",
                          fmt::format("{}x{}+{}+{}", static_cast<int>(frame->width), static_cast<int>(frame->height),
                                      static_cast<int>(frame->x), static_cast<int>(frame->y)),
                          "+repage", first});
    auto mean = c.run({"convert", first, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"});
    double brightness = grabbed.code == 0 && mean.code == 0 ? std::atof(mean.out.c_str()) : 1.0;
    c.check(brightness < 0.3, "the canvas is dark from its first picture on screen",
            fmt::format("brightness {} (see main-first-frame.png)", mean.out));
  }
  bool heard = c.wait_for([&] {
    Json p = c.probe(*gtk, "main");
    if (!p.is_object()) return false;
    for (const auto& e : p["events"]) {
      if (e == Json::array({"canvas://shown", true})) return true;
    }
    return false;
  });
  c.check(heard, "the page of main receives canvas://shown true", to_compact(c.probe(*gtk, "main")));
  bool answered = c.wait_for([&] { return c.probe(*gtk, "main")["replies"].contains("900001"); });
  c.check(answered && c.probe(*gtk, "main")["replies"]["900001"] == Json::array({true, nullptr}),
          "show_canvas is answered with null", to_compact(c.probe(*gtk, "main")));

  // A command's answer and a refusal of the dispatcher both travel back through the bridge.
  (void)c.eval(*gtk, "main",
               "const post = (m) => window.webkit.messageHandlers.harborkit.postMessage(m);"
               "post({id: 900002, cmd: 'canvas_shown', args: {}});"
               "post({id: 900003, cmd: 'no_such_command', args: {}});"
               "post({id: 900004, emit: {to: 'main', event: 'desktop-check://ping', payload: {n: 7}}}); true");
  bool round_trip = c.wait_for([&] {
    Json r = c.probe(*gtk, "main")["replies"];
    return r.contains("900002") && r.contains("900003") && r.contains("900004");
  });
  Json p = c.probe(*gtk, "main");
  c.check(round_trip && p["replies"]["900002"] == Json::array({true, true}), "canvas_shown round-trips: true",
          to_compact(p));
  c.check(round_trip && p["replies"]["900003"] == Json::array({false, unknown_command_text("no_such_command")}),
          "an unknown command is refused with the dispatcher's sentence", to_compact(p));
  bool pinged = false;
  for (const auto& e : p["events"]) pinged = pinged || e == Json::array({"desktop-check://ping", Json{{"n", 7}}});
  c.check(round_trip && p["replies"]["900004"] == Json::array({true, nullptr}) && pinged,
          "an event emitted by the page reaches the window it names", to_compact(p));

  // The interface's script is served as JavaScript.
  if (built) {
    (void)c.eval(*gtk, "main",
                 "fetch(document.querySelector('script[type=module]').src)"
                 ".then((r) => { window.__hkType = r.headers.get('content-type'); }); true");
    c.wait_for([&] { return c.eval(*gtk, "main", "window.__hkType || null").value_or(Json()).is_string(); }, 5s);
    auto type = c.eval(*gtk, "main", "window.__hkType || null");
    c.check(type && *type == Json("text/javascript; charset=utf-8"), "the script is served as text/javascript",
            type ? to_compact(*type) : type.error());
  }

  // Pictures of the canvas: the page as WebKit draws it, and the whole screen.
  std::this_thread::sleep_for(1500ms);
  auto promise = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto picture = promise->get_future();
  std::string page_png = c.artifacts() + "/main-window.png";
  gtk->save_snapshot("main", page_png, [promise](std::expected<void, std::string> r) { promise->set_value(r); });
  auto saved = picture.wait_for(15s) == std::future_status::ready ? picture.get()
                                                                  : std::unexpected(std::string("no picture in 15 s"));
  c.check(saved.has_value(), "a picture of the main window is saved as " + page_png, saved ? "" : saved.error());
  auto screen = c.run({"import", "-window", "root", c.artifacts() + "/screen.png"});
  c.check(screen.code == 0, "a screenshot of the screen is saved", screen.err);

  // Local pictures: the notes folder is shared, a preview the core admits is, nothing else.
  std::error_code ec;
  fs::path notes = config_dir().value_or(fs::path("/nonexistent")) / "notes";
  fs::create_directories(notes, ec);
  fs::path home = home_dir().value_or(fs::path("/nonexistent"));
  fs::copy_file(page_png, notes / "note.png", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(page_png, home / "outside.png", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(page_png, home / "preview.png", fs::copy_options::overwrite_existing, ec);
  fs::create_symlink(home / "outside.png", notes / "link.png", ec);
  h.allow_asset(home / "preview.png");
  std::string loads =
      "window.__hkImg = {};"
      "const load = (key, path) => { const img = new Image();"
      "  img.onload = () => { window.__hkImg[key] = 'loaded'; };"
      "  img.onerror = () => { window.__hkImg[key] = 'refused'; };"
      "  img.src = 'asset://localhost/' + encodeURIComponent(path); };";
  for (const auto& [key, path] : {std::pair{"note", notes / "note.png"}, std::pair{"preview", home / "preview.png"},
                                  std::pair{"outside", home / "outside.png"}, std::pair{"link", notes / "link.png"},
                                  std::pair{"dots", notes / ".." / "notes" / "note.png"}}) {
    loads += fmt::format("load('{}', {});", key, to_compact(Json(path.string())));
  }
  (void)c.eval(*gtk, "main", loads + "true");
  c.wait_for([&] { return c.eval(*gtk, "main", "Object.keys(window.__hkImg).length").value_or(Json(0)) == Json(5); });
  Json images = c.eval(*gtk, "main", "window.__hkImg").value_or(Json());
  c.check(images.is_object() && images.value("note", "") == "loaded" && images.value("preview", "") == "loaded" &&
              images.value("outside", "") == "refused" && images.value("link", "") == "refused" &&
              images.value("dots", "") == "refused",
          "note images and admitted previews load; other files, links out and .. are refused", to_compact(images));

  // The tray item: registered with the watcher; Activate over D-Bus opens the popover.
  bool tray = c.wait_for([&] { return gtk->tray_kind() == "status-notifier"; }, 10s);
  c.check(tray, "the tray item is registered with the status-notifier watcher", "tray: " + gtk->tray_kind());
  std::string item = fmt::format("org.kde.StatusNotifierItem-{}-1", static_cast<long>(getpid()));
  auto listed = c.run({"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                       "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                       "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  c.check(listed.code == 0 && listed.out.find(item) != std::string::npos, "the watcher lists " + item,
          listed.out + listed.err);
  auto activated = c.run({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
                          "--method", "org.kde.StatusNotifierItem.Activate", "1200", "12"});
  c.check(activated.code == 0, "Activate is accepted over D-Bus", activated.err);
  c.check(c.wait_for([&] { return visible(h, "popover"); }), "a tray Activate opens the popover");

  // The menu travels over dbusmenu; the badge is the item's label.
  auto layout = c.run({"gdbus", "call", "--session", "--dest", item, "--object-path", "/MenuBar", "--method",
                       "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
  c.check(layout.code == 0 && layout.out.find("Quit Harborkit Voza") != std::string::npos,
          "the tray menu is exported over dbusmenu", layout.out + layout.err);
  (void)c.eval(
      *gtk, "main",
      "window.webkit.messageHandlers.harborkit.postMessage({id: 900006, cmd: 'set_tray_badge', args: {count: 3}});"
      " true");
  c.wait_for([&] { return c.probe(*gtk, "main")["replies"].contains("900006"); }, 5s);
  auto label = c.run({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "XAyatanaLabel"});
  c.check(label.code == 0 && label.out.find("'3'") != std::string::npos, "set_tray_badge 3 shows 3 beside the item",
          label.out + label.err);

  // The launcher shortcut (Alt+Space by default) pressed on the X server opens the launcher.
  auto pressed = c.run({"xdotool", "key", "alt+space"});
  c.check(pressed.code == 0, "xdotool presses Alt+Space", pressed.err);
  c.check(c.wait_for([&] { return visible(h, "launcher"); }), "the launcher shortcut opens the launcher");
  std::this_thread::sleep_for(1s);
  c.check(visible(h, "launcher") && !visible(h, "popover"),
          "the launcher stays open after the key is released, the popover has gone");
  (void)c.run({"xdotool", "key", "alt+space"});
  c.check(c.wait_for([&] { return !visible(h, "launcher"); }),
          "the launcher shortcut pressed again closes the launcher");

  // Every key Settings › Shortcuts offers, and the Shift and function-key combinations beside
  // them, pressed on the X server with the standard US keymap: each is set from the page, then
  // pressed twice. The canvas comes forward and goes; the launcher opens and closes. The first
  // row is the default canvas key, pressed before anything is set.
  struct KeyCase {
    const char* which;
    const char* shortcut;
    const char* keys;  // as xdotool names them
  };
  const std::array<KeyCase, 9> key_cases{{
      {"canvas", "Alt+Shift+D", "alt+shift+d"},
      {"canvas", "Alt+Shift+C", "alt+shift+c"},
      {"canvas", "Super+Ctrl+D", "super+ctrl+d"},
      {"canvas", "Ctrl+Shift+D", "ctrl+shift+d"},
      {"canvas", "Shift+F9", "shift+F9"},
      {"canvas", "Ctrl+Alt+D", "ctrl+alt+d"},
      {"launcher", "Alt+Q", "alt+q"},
      {"launcher", "Alt+K", "alt+k"},
      {"launcher", "Alt+Space", "alt+space"},
  }};
  int fired = 0, shifted = 0, shifted_fired = 0;
  for (std::size_t i = 0; i < key_cases.size(); ++i) {
    const KeyCase& k = key_cases[i];
    bool canvas = std::string_view(k.which) == "canvas";
    bool shift = std::string_view(k.shortcut).find("Shift") != std::string_view::npos;
    std::string what = fmt::format("{} as the {} shortcut", k.shortcut, k.which);
    if (i > 0) {
      int id = 900100 + static_cast<int>(i);
      (void)c.eval(*gtk, "main",
                   fmt::format("window.webkit.messageHandlers.harborkit.postMessage({{id: {}, cmd: 'set_shortcut',"
                               " args: {{which: '{}', shortcut: '{}'}}}}); true",
                               id, k.which, k.shortcut));
      std::string key = std::to_string(id);
      bool set = c.wait_for([&] { return c.probe(*gtk, "main")["replies"].contains(key); });
      Json reply = c.probe(*gtk, "main")["replies"][key];
      std::string slot = canvas ? "/canvas" : "/launcher";
      c.check(set && reply.is_array() && reply[0] == Json(true) &&
                  reply[1].value(Json::json_pointer(slot + "/shortcut"), Json()) == Json(k.shortcut) &&
                  reply[1].value(Json::json_pointer(slot + "/problem"), Json()).is_null(),
              "set_shortcut sets " + what, to_compact(reply));
    }
    (void)c.run({"xdotool", "key", k.keys});
    bool came = canvas ? c.wait_for([&] { return visible(h, "main") && h.is_focused("main").value_or(false); })
                        : c.wait_for([&] { return visible(h, "launcher"); });
    c.check(came, what + (canvas ? " focuses the canvas" : " opens the launcher"));
    (void)c.run({"xdotool", "key", k.keys});
    bool went = c.wait_for([&] { return !visible(h, canvas ? "main" : "launcher"); });
    c.check(went, what + (canvas ? " pressed again hides the canvas" : " pressed again closes the launcher"));
    fired += came;
    shifted += shift;
    shifted_fired += shift && came;
  }
  std::printf("# shortcuts: %d of %zu keys fired, %d of %d with Shift\n", fired, key_cases.size(), shifted_fired,
              shifted);

  // The page's confirm is a native dialog; Escape answers it with Cancel.
  (void)c.eval(*gtk, "main",
               "window.__hkConfirm = null;"
               "setTimeout(() => { window.__hkConfirm = confirm('Keep going?'); }, 0); true");
  auto dialog = c.run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Harborkit Voza$"});
  std::string dialog_id = dialog.out.substr(0, dialog.out.find('\n'));
  c.check(dialog.code == 0 && !dialog_id.empty(), "confirm in the page opens a native dialog", dialog.err);
  if (!dialog_id.empty()) (void)c.run({"xdotool", "windowfocus", "--sync", dialog_id, "key", "Escape"});
  bool answered_confirm =
      c.wait_for([&] { return c.eval(*gtk, "main", "window.__hkConfirm").value_or(Json()) == Json(false); }, 5s);
  c.check(answered_confirm, "the dialog's answer reaches the page");

  // The keyring keeps, gives back and forgets a secret.
  const std::string service = "com.plumwick.qz.harborkit-zuzo.trackers", account = "desktop-check@example.com";
  auto stored = h.secret_set(service, account, "s3cret-token");
  c.check(stored.has_value(), "a secret is stored in the keyring", stored ? "" : stored.error());
  auto read = h.secret_get(service, account);
  c.check(read && *read == std::optional<std::string>("s3cret-token"), "the secret is read back",
          read ? "another value" : read.error());
  auto removed = h.secret_delete(service, account);
  auto gone = h.secret_get(service, account);
  c.check(removed && gone && !gone->has_value(), "the secret is deleted", removed ? "still there" : removed.error());

  // No notification daemon runs on the private bus: showing one is the error path.
  auto note = h.notify("Harborkit Voza", "desktop check");
  c.check(!note && !note.error().empty(), "without a notification daemon notify reports why",
          note ? "it claimed success" : note.error());

  // A page of another origin in one of our windows cannot call: it is refused and nothing runs.
  h.hide_window("main");
  c.wait_for([&] { return !visible(h, "main"); }, 5s);
  gtk->load_html("popover", std::string(kForeignPage), "https://foreign.example/");
  bool refused = c.wait_for([&] {
    auto r = c.eval(*gtk, "popover", "window.__hkReply");
    return r && r->is_array();
  });
  auto reply = c.eval(*gtk, "popover", "window.__hkReply");
  c.check(refused && reply && *reply == Json::array({1, false, "This page may not call Harborkit Voza."}),
          "a call from a page of another origin is refused", reply ? to_compact(*reply) : reply.error());
  std::this_thread::sleep_for(500ms);
  c.check(!visible(h, "main"), "the refused call did not run");

  h.exit(0);
}

}  // namespace
}  // namespace hk

int main(int argc, char** argv) {
  std::string artifacts = argc > 1 ? argv[1] : ".";
  hk::Checker checker(artifacts);
  std::thread thread([&] { hk::run_checks(checker); });
  char program[] = "harborkit";
  char* args[] = {program, nullptr};
  int code = hk::run(1, args);
  thread.join();
  checker.check(code == 0, "the application ends with exit code 0", std::to_string(code));
  std::printf("%d failed\n", checker.failures());
  return checker.failures() == 0 ? 0 : 1;
}
