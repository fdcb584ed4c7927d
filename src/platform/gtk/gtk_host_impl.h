// gtk_host_impl.h: the desktop host's state, shared by its source files (not a public header).
//
// Everything here is touched on the main thread only, except where a field says otherwise:
// the host's public methods hop to the main thread first (on_main), and the secret store
// and the asset scope are safe from any thread.
#pragma once

#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>
#include <webkit2/webkit2.h>

#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/asset_scope.h"
#include "platform/gtk/gtk_host.h"

namespace hk {

struct HostWindow {
  WindowSpec definition;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string home_origin;  // the origin the window's own page comes from
  Rect last_frame;
  bool shown_once = false;
  bool want_focus = false;         // asked for the focus and not had it since
  int focus_tries = 0;             // asked again this many times
  unsigned long focus_before = 0;  // the toplevel that held the focus when it was asked for
  GtkWidget* notice = nullptr;  // the line of notice above the page (framed windows only)
  std::string notice_text;
  bool focused = false;  // as the X server's focus says once it has settled (see settle_focus)
};

struct TrayState {
  std::string kind = "none";  // "status-notifier", "xembed" or "none"
  GDBusConnection* bus = nullptr;
  guint registration = 0;  // the exported StatusNotifierItem object
  guint owned_name = 0;
  guint watcher_watch = 0;
  std::string bus_name;
  DbusmenuServer* menu_server = nullptr;
  GtkStatusIcon* status_icon = nullptr;
  GtkWidget* status_menu = nullptr;
  std::vector<MenuEntry> menu;
  std::string title, tooltip;
  std::optional<Rect> click_point;
  int attempts = 0;  // registrations tried with the current watcher
  bool registered = false;    // the status-notifier watcher took the item
  bool host_seen = false;     // the watcher has a host: a tray shows the item
  bool host_checked = false;  // the watcher was asked about hosts since it took the item
  guint host_signals = 0;     // the watcher's host signals
  guint settle_timer = 0;     // the moment after start the tray has to answer
  bool settled = false;
  std::optional<bool> told;  // what the core was last told about the icon being on screen
};

struct GtkHost::Impl {
  GtkHost* self = nullptr;
  InvokeFn invoke;
  HostHandlers handlers;
  std::thread::id main_thread;
  GApplication* app = nullptr;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool shutting_down = false;

  WebKitWebContext* web_context = nullptr;
  std::map<std::string, HostWindow> windows;
  AssetScope assets;  // any thread
  TrayState tray;
  struct Grab {
    std::string accelerator;  // the GTK accelerator it was read from
    unsigned keycode = 0;     // the X key, to see when it is released
    unsigned modifiers = 0;   // the X modifier bits held with it, lock keys left out
    bool held = false;        // pressed and not yet released: presses now are auto-repeat
    unsigned long released_at = 0;  // the X time of its last release
  };
  std::map<std::string, Grab> shortcuts;  // by shortcut text
  bool key_filter = false;                // the root window's key presses are being read
  bool notify_ready = false;
  bool x11 = false;
  int xi_opcode = -1;                // the XInput extension's major opcode, -1 without it
  unsigned long active_window_atom = 0;  // _NET_ACTIVE_WINDOW
  guint focus_check = 0;                 // the pending look at where the focus went
  guint focus_retry = 0;                 // asks again for the focus a window did not get

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  /// Runs fn on the main thread and waits for its result (directly when already there).
  template <typename Fn>
  auto on_main(Fn&& fn) -> std::invoke_result_t<Fn> {
    using R = std::invoke_result_t<Fn>;
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
    auto result = task->get_future();
    self->post_main([task] { (*task)(); });
    return result.get();
  }

  HostWindow* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }
  void window_event(const std::string& label, WindowEvent event) {
    if (handlers.on_window) handlers.on_window(label, event);
  }
  /// Records a change of keyboard focus and reports it once.
  void set_focus(const std::string& label, bool focused) {
    HostWindow* w = find(label);
    if (!w) return;
    if (focused) w->want_focus = false;
    if (w->focused == focused) return;
    w->focused = focused;
    window_event(label, focused ? WindowEvent::Focused : WindowEvent::Blurred);
  }
};

// host_windows.cpp
/// Follows keyboard focus through the X server's own events (GTK's signals elsewhere).
void watch_focus(GtkHost::Impl& impl);

// web_views.cpp
void setup_web_context(GtkHost::Impl& impl);
WebKitWebView* make_web_view(GtkHost::Impl& impl, HostWindow& window);
void run_script(WebKitWebView* view, const std::string& script);
/// Opens an http, https, mailto or tel address in the user's default application.
void open_outside(const std::string& url);

// tray.cpp
/// The application mark drawn at size × size pixels (caller owns the reference).
GdkPixbuf* make_app_icon(int size);
void start_tray(GtkHost::Impl& impl);
void stop_tray(GtkHost::Impl& impl);
std::expected<void, std::string> tray_set_menu(GtkHost::Impl& impl, const std::vector<MenuEntry>& menu);
void tray_set_title(GtkHost::Impl& impl, const std::string& title);
void tray_set_tooltip(GtkHost::Impl& impl, const std::string& tooltip);

}  // namespace hk
