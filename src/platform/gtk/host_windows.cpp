// The windows: creation from the application context, operations by label, window events
// and keyboard focus as the X server reports it.
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>

#include <cmath>

#include "core/log.h"
#include "platform/gtk/bridge_rules.h"
#include "platform/gtk/gtk_host_impl.h"

namespace hk {
namespace {

// Signal handlers get the window's label through this small heap record.
struct WindowRef {
  GtkHost::Impl* impl;
  std::string label;
};

WindowRef* ref_of(gpointer data) { return static_cast<WindowRef*>(data); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ref = ref_of(data);
  ref->impl->window_event(ref->label, WindowEvent::CloseRequested);
  // The canvas never closes: its close button only hides it, and the core decides how.
  return ref->label == "main" ? TRUE : FALSE;
}

// On X11 focus comes from the server's own events (see on_x_event); elsewhere from GTK.
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  if (!ref_of(data)->impl->x11) ref_of(data)->impl->set_focus(ref_of(data)->label, true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  if (!ref_of(data)->impl->x11) ref_of(data)->impl->set_focus(ref_of(data)->label, false);
  return FALSE;
}

Window parent_of(Display* x, Window window) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) return None;
  if (children) XFree(children);
  return parent;
}

// The window below the root that holds this one: a client's own window without a window
// manager, its frame with one (the manager puts each client inside a frame of its own).
Window toplevel_of(Display* x, Window window) {
  Window root = DefaultRootWindow(x);
  for (int depth = 0; window != None && depth < 64; ++depth) {
    Window parent = parent_of(x, window);
    if (parent == None) return None;
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

bool has_property(Display* x, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(x, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                                  &data) == Success &&
               type != None;
  if (data) XFree(data);
  return found;
}

// The client window in a toplevel: the toplevel itself or a window below it that carries
// WM_STATE, which a window manager sets on every window it manages and on nothing of its own.
Window client_in(Display* x, Window top, int depth = 0) {
  Atom wm_state = XInternAtom(x, "WM_STATE", False);
  if (has_property(x, top, wm_state)) return top;
  if (depth >= 3) return None;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, top, &root, &parent, &children, &count) == 0) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) found = client_in(x, children[i], depth + 1);
  if (children) XFree(children);
  return found;
}

bool window_manager_runs(Display* x) {
  std::string selection = fmt::format("WM_S{}", DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

// True when the window or one of its ancestors is a panel (a dock): a click on a panel's tray
// may move the focus there.
bool inside_dock(Display* x, Window window) {
  Atom type_atom = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
  Atom dock = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False);
  for (int depth = 0; window != None && depth < 16; ++depth) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, type_atom, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      bool is_dock = false;
      for (unsigned long i = 0; i < count; ++i) is_dock = is_dock || reinterpret_cast<Atom*>(data)[i] == dock;
      XFree(data);
      if (is_dock) return true;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(x, window, &root, &parent, &children, &n) == 0) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    window = parent;
  }
  return false;
}

// Who holds the keyboard focus now, as the X server says.
enum class FocusHolder {
  Ours,     // one of our windows (its client window, a window inside it, or its frame)
  Other,    // another application's window
  Nobody,   // no window, the root, a panel, or the window manager's own windows
};

struct FocusNow {
  FocusHolder holder = FocusHolder::Nobody;
  std::string label;  // ours: which window
  Window top = None;  // the toplevel that holds the focus
};

FocusNow read_focus(GtkHost::Impl& impl) {
  GdkDisplay* display = gdk_display_get_default();
  Display* x = gdk_x11_display_get_xdisplay(display);
  FocusNow now;
  gdk_x11_display_error_trap_push(display);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  Window top = focus == None || focus == PointerRoot || focus == DefaultRootWindow(x) ? None : toplevel_of(x, focus);
  now.top = top;
  if (top != None) {
    for (auto& [label, w] : impl.windows) {
      GdkWindow* gdk = gtk_widget_get_window(w.window);
      if (!gdk || !gtk_widget_get_mapped(w.window)) continue;
      Window ours = GDK_WINDOW_XID(gdk);
      if (ours == focus || toplevel_of(x, ours) == top) {
        now = FocusNow{FocusHolder::Ours, label, top};
        break;
      }
    }
    if (now.holder != FocusHolder::Ours && !inside_dock(x, focus)) {
      // With a window manager, a toplevel without a managed client is the manager's own (its
      // focus-keeping window when nothing has the focus, a frame being torn down); without one,
      // every toplevel is an application's.
      bool application = window_manager_runs(x) ? client_in(x, top) != None : true;
      if (application) now.holder = FocusHolder::Other;
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return now;
}

// Focus moves in steps under a window manager: from a client to its frame or to the manager's
// own window and on, and a click inside one of our windows can pass through such a step; a
// global shortcut's key grab reports the focus as leaving while the key is down, though the
// focus window stays. So the focus events only say "look again"; what counts is where the X
// server says the focus is once they have been handled. Only a focus now held by another of our windows or by another application's
// window is a loss; while nobody holds it, our window keeps it (a window manager that parks
// the focus on its own window after mapping ours has not given it to anybody else).
gboolean settle_focus(gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  impl->focus_check = 0;
  FocusNow now = read_focus(*impl);
  if (now.holder == FocusHolder::Nobody) return G_SOURCE_REMOVE;
  std::vector<std::string> labels;
  for (const auto& [label, w] : impl->windows) labels.push_back(label);
  // Losses first, so a panel hides before the window that took the focus says it has it.
  for (const auto& label : labels) {
    if (now.holder == FocusHolder::Other || label != now.label) impl->set_focus(label, false);
  }
  if (now.holder == FocusHolder::Ours) impl->set_focus(now.label, true);
  return G_SOURCE_REMOVE;
}

void check_focus_soon(GtkHost::Impl& impl) {
  if (impl.focus_check == 0) impl.focus_check = g_idle_add(settle_focus, &impl);
}

guint32 server_time(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
}

// Asks the window manager for the focus, and on a later try sets it directly (the X server
// lets any client do that with a current time).
void request_focus(HostWindow& w, bool direct) {
  guint32 time = server_time(w.window);
  gtk_window_present_with_time(GTK_WINDOW(w.window), time);
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk) return;
  gdk_window_focus(gdk, time);
  if (direct && GDK_IS_X11_WINDOW(gdk) && gdk_window_is_viewable(gdk)) {
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(gdk_x11_display_get_xdisplay(display), GDK_WINDOW_XID(gdk), RevertToParent, time);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
}

constexpr int kFocusTries = 8;
constexpr guint kFocusRetryMs = 150;

// A window manager may refuse a focus request (it keeps the focus where the user last put it
// when our request looks older) or park the focus on its own window right after mapping
// ours. A window we asked the focus for gets it asked again, until it has had it once, until
// someone else's window takes it (the user moved on), or after a few tries.
gboolean retry_focus(gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  FocusNow now = read_focus(*impl);
  bool pending = false;
  for (auto& [label, w] : impl->windows) {
    if (!w.want_focus) continue;
    if (!gtk_widget_get_visible(w.window) || (now.holder == FocusHolder::Ours && now.label == label)) {
      w.want_focus = false;
      continue;
    }
    bool refused = now.holder == FocusHolder::Nobody || (now.holder == FocusHolder::Ours && now.label != label) ||
                   now.top == w.focus_before;
    if (!refused || w.focus_tries >= kFocusTries) {
      if (refused) log_line(fmt::format("window: {} did not get the focus after {} tries", label, w.focus_tries));
      w.want_focus = false;
      continue;
    }
    ++w.focus_tries;
    request_focus(w, w.focus_tries >= 2);
    pending = true;
  }
  if (pending) return G_SOURCE_CONTINUE;
  impl->focus_retry = 0;
  return G_SOURCE_REMOVE;
}

GdkFilterReturn on_x_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  auto* x = static_cast<XEvent*>(raw);
  if (x->type == FocusIn || x->type == FocusOut) {
    check_focus_soon(*impl);
  } else if (x->type == GenericEvent && x->xcookie.extension == impl->xi_opcode && x->xcookie.data &&
             (x->xcookie.evtype == XI_FocusIn || x->xcookie.evtype == XI_FocusOut)) {
    check_focus_soon(*impl);
  } else if (x->type == PropertyNotify && x->xproperty.window == DefaultRootWindow(x->xproperty.display) &&
             x->xproperty.atom == impl->active_window_atom) {
    // The window manager names the window it activated: another application may have taken
    // the focus from the manager's own window, which tells none of ours.
    check_focus_soon(*impl);
  }
  return GDK_FILTER_CONTINUE;
}

void on_show(GtkWidget*, gpointer data) { ref_of(data)->impl->window_event(ref_of(data)->label, WindowEvent::Shown); }

void on_hide(GtkWidget*, gpointer data) {
  auto* ref = ref_of(data);
  // A hidden window holds no focus; it says so by hiding, not by a loss of its own.
  if (HostWindow* w = ref->impl->find(ref->label)) {
    w->focused = false;
    w->want_focus = false;
  }
  ref->impl->window_event(ref->label, WindowEvent::Hidden);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* ref = ref_of(data);
  HostWindow* w = ref->impl->find(ref->label);
  if (!w) return FALSE;
  Rect now{static_cast<double>(event->x), static_cast<double>(event->y), static_cast<double>(event->width),
           static_cast<double>(event->height)};
  Rect before = w->last_frame;
  w->last_frame = now;
  if (now.width != before.width || now.height != before.height) {
    ref->impl->window_event(ref->label, WindowEvent::Resized);
  }
  if (now.x != before.x || now.y != before.y) ref->impl->window_event(ref->label, WindowEvent::Moved);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ref = ref_of(data);
  GtkHost::Impl* impl = ref->impl;
  impl->windows.erase(ref->label);
  if (!impl->shutting_down) impl->window_event(ref->label, WindowEvent::Destroyed);
}

void delete_ref(gpointer data, GClosure*) { delete ref_of(data); }

template <typename Handler>
void connect(GtkWidget* widget, const char* signal, Handler handler, GtkHost::Impl* impl, const std::string& label) {
  g_signal_connect_data(widget, signal, G_CALLBACK(handler), new WindowRef{impl, label}, delete_ref, GConnectFlags{});
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  MonitorInfo info;
  info.frame = Rect{static_cast<double>(geometry.x), static_cast<double>(geometry.y),
                    static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
  info.work = Rect{static_cast<double>(work.x), static_cast<double>(work.y), static_cast<double>(work.width),
                   static_cast<double>(work.height)};
  info.scale = static_cast<double>(gdk_monitor_get_scale_factor(monitor));
  return info;
}

// The interface's own background (#111827) under the page, with light text for a notice.
void paint_dark(GtkWidget* window) {
  // One provider for the screen, so the rules reach the widgets inside the window too.
  static bool installed = [window] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "window.hk-dark { background-color: #111827; }"
                                    " window.hk-dark infobar > revealer > box { background-color: #1f2937;"
                                    " background-image: none; color: #e5e7eb; border-bottom: 1px solid #374151; }"
                                    " window.hk-dark infobar label { color: #e5e7eb; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    return true;
  }();
  (void)installed;
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "hk-dark");
}

}  // namespace

bool GtkHost::focus_elsewhere() {
  return impl_->on_main([&] { return impl_->x11 && read_focus(*impl_).holder == FocusHolder::Other; });
}

void watch_focus(GtkHost::Impl& impl) {
  GdkDisplay* display = gdk_display_get_default();
  impl.x11 = display && GDK_IS_X11_DISPLAY(display);
  if (!impl.x11) return;
  int event = 0, error = 0;
  if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &impl.xi_opcode, &event, &error)) {
    impl.xi_opcode = -1;
  }
  Display* x = gdk_x11_display_get_xdisplay(display);
  impl.active_window_atom = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  // The root's property changes tell when the window manager activates another window.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, DefaultRootWindow(x), &attributes)) {
    XSelectInput(x, DefaultRootWindow(x), attributes.your_event_mask | PropertyChangeMask);
  }
  gdk_window_add_filter(nullptr, on_x_event, &impl);
}

std::expected<void, std::string> GtkHost::create_window(const WindowSpec& definition) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    if (impl_->find(definition.label))
      return std::unexpected(fmt::format("A window labelled {} already exists.", definition.label));
    HostWindow& hw = impl_->windows[definition.label];
    hw.definition = definition;
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    hw.window = w;
    GtkWindow* win = GTK_WINDOW(w);
    int width = static_cast<int>(std::lround(definition.width)), height = static_cast<int>(std::lround(definition.height));
    gtk_window_set_title(win, definition.title.c_str());
    gtk_window_set_default_size(win, width, height);
    gtk_window_set_resizable(win, definition.resizable);
    if (!definition.resizable) gtk_widget_set_size_request(w, width, height);
    if (definition.min_width > 0 || definition.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<int>(std::lround(definition.min_width));
      geometry.min_height = static_cast<int>(std::lround(definition.min_height));
      gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(win, definition.decorations);
    if (definition.decorations && definition.resizable) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (definition.always_on_top) gtk_window_set_keep_above(win, TRUE);
    if (definition.skip_taskbar) {
      // The panels: no task-bar or pager entry, on every workspace, no focus stolen at map.
      gtk_window_set_skip_taskbar_hint(win, TRUE);
      gtk_window_set_skip_pager_hint(win, TRUE);
      gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
      gtk_window_stick(win);
    }
    if (GdkPixbuf* icon = make_app_icon(32)) {
      gtk_window_set_icon(win, icon);
      g_object_unref(icon);
    }
    bool see_through = false;
    if (definition.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w);
      GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
      if (visual && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(w, visual);
        gtk_widget_set_app_paintable(w, TRUE);
        see_through = true;
      } else {
        log_line(fmt::format("window: no compositor runs, so {} is drawn opaque", definition.label));
      }
    }

    bool remote = definition.url.starts_with("https://") || definition.url.starts_with("http://");
    std::string url = remote ? definition.url : interface_url(definition.url, definition.label);
    hw.home_origin = url_origin(url);
    WebKitWebView* view = make_web_view(*impl_, hw);
    hw.view = view;
    GdkRGBA background{0.0667, 0.0941, 0.1529, 1.0};  // #111827, the interface's own background
    if (see_through) background = GdkRGBA{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &background);
    if (!see_through) {
      // Until the page has drawn, the window shows its own background: the page's dark one,
      // not the theme's light grey.
      paint_dark(w);
    }
    if (definition.decorations) {
      // A window with a frame has room for a line of notice above its page.
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      hw.notice = gtk_info_bar_new();
      gtk_info_bar_set_show_close_button(GTK_INFO_BAR(hw.notice), TRUE);
      gtk_info_bar_set_message_type(GTK_INFO_BAR(hw.notice), GTK_MESSAGE_INFO);
      GtkWidget* text = gtk_label_new("");
      gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
      gtk_label_set_xalign(GTK_LABEL(text), 0);
      gtk_widget_set_name(text, "hk-notice-text");
      gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(hw.notice))), text);
      gtk_widget_show(text);
      g_signal_connect(hw.notice, "response", G_CALLBACK(gtk_widget_hide), nullptr);
      gtk_widget_set_no_show_all(hw.notice, TRUE);
      gtk_box_pack_start(GTK_BOX(box), hw.notice, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(w), box);
      gtk_widget_show(box);
    } else {
      gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view));
    }
    gtk_widget_show(GTK_WIDGET(view));

    connect(w, "delete-event", on_delete, impl_.get(), definition.label);
    connect(w, "focus-in-event", on_focus_in, impl_.get(), definition.label);
    connect(w, "focus-out-event", on_focus_out, impl_.get(), definition.label);
    connect(w, "show", on_show, impl_.get(), definition.label);
    connect(w, "hide", on_hide, impl_.get(), definition.label);
    connect(w, "configure-event", on_configure, impl_.get(), definition.label);
    connect(w, "destroy", on_destroy, impl_.get(), definition.label);

    webkit_web_view_load_uri(view, url.c_str());
    return {};
  });
}

void GtkHost::set_window_notice(const std::string& label, const std::string& text) {
  impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w || !w->notice) return;
    GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(w->notice));
    GList* children = gtk_container_get_children(GTK_CONTAINER(content));
    if (children) gtk_label_set_text(GTK_LABEL(children->data), text.c_str());
    g_list_free(children);
    w->notice_text = text;
    if (text.empty()) {
      gtk_widget_hide(w->notice);
    } else {
      gtk_widget_show(w->notice);
    }
  });
}

std::string GtkHost::window_notice(const std::string& label) const {
  return impl_->on_main([&]() -> std::string {
    HostWindow* w = impl_->find(label);
    return w && w->notice && gtk_widget_get_visible(w->notice) ? w->notice_text : std::string();
  });
}

bool GtkHost::has_window(const std::string& label) {
  return impl_->on_main([&] { return impl_->find(label) != nullptr; });
}

bool GtkHost::show_window(const std::string& label) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    gtk_widget_show(w->window);
    w->shown_once = true;
    return true;
  });
}

bool GtkHost::hide_window(const std::string& label) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    gtk_widget_hide(w->window);
    return true;
  });
}

bool GtkHost::focus_window(const std::string& label) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    if (impl_->x11) {
      FocusNow now = read_focus(*impl_);
      if (!(now.holder == FocusHolder::Ours && now.label == label)) {
        w->want_focus = true;
        w->focus_tries = 0;
        w->focus_before = now.top;
        if (impl_->focus_retry == 0) impl_->focus_retry = g_timeout_add(kFocusRetryMs, retry_focus, impl_.get());
      }
    }
    request_focus(*w, false);
    return true;
  });
}

bool GtkHost::close_window(const std::string& label) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    gtk_widget_destroy(w->window);
    return true;
  });
}

bool GtkHost::maximize_window(const std::string& label) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    gtk_window_maximize(GTK_WINDOW(w->window));
    return true;
  });
}

bool GtkHost::unminimize_window(const std::string& label) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    gtk_window_deiconify(GTK_WINDOW(w->window));
    return true;
  });
}

std::optional<bool> GtkHost::is_visible(const std::string& label) {
  return impl_->on_main([&]() -> std::optional<bool> {
    HostWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(w->window) != FALSE;
  });
}

std::optional<bool> GtkHost::is_minimized(const std::string& label) {
  return impl_->on_main([&]() -> std::optional<bool> {
    HostWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    if (!gdk) return false;
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

std::optional<bool> GtkHost::is_focused(const std::string& label) {
  return impl_->on_main([&]() -> std::optional<bool> {
    HostWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    if (impl_->x11) return w->focused && gtk_widget_get_visible(w->window);
    return gtk_window_is_active(GTK_WINDOW(w->window)) != FALSE;
  });
}

std::optional<Rect> GtkHost::window_frame(const std::string& label) {
  return impl_->on_main([&]() -> std::optional<Rect> {
    HostWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    if (gdk && gtk_widget_get_visible(w->window)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return Rect{static_cast<double>(frame.x), static_cast<double>(frame.y), static_cast<double>(frame.width),
                  static_cast<double>(frame.height)};
    }
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    return Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                static_cast<double>(height)};
  });
}

bool GtkHost::set_window_size(const std::string& label, double width, double height) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w || width < 1 || height < 1) return false;
    int wi = static_cast<int>(std::lround(width)), he = static_cast<int>(std::lround(height));
    // A fixed-size window takes its size from its size request.
    if (!w->definition.resizable) gtk_widget_set_size_request(w->window, wi, he);
    gtk_window_resize(GTK_WINDOW(w->window), wi, he);
    return true;
  });
}

bool GtkHost::set_window_position(const std::string& label, double x, double y) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    gtk_window_move(GTK_WINDOW(w->window), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    return true;
  });
}

std::vector<MonitorInfo> GtkHost::monitors() {
  return impl_->on_main([&] {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_info(monitor));
    }
    return out;
  });
}

std::optional<MonitorInfo> GtkHost::primary_monitor() {
  return impl_->on_main([&]() -> std::optional<MonitorInfo> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return std::nullopt;
    return monitor_info(monitor);
  });
}

std::optional<std::pair<double, double>> GtkHost::cursor_position() {
  return impl_->on_main([&]() -> std::optional<std::pair<double, double>> {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return std::pair<double, double>{static_cast<double>(x), static_cast<double>(y)};
  });
}

std::expected<void, std::string> GtkHost::set_activation_policy(ActivationPolicy policy) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    // Linux has no Dock: the canvas leaves the task bar while the application is an accessory.
    HostWindow* w = impl_->find("main");
    if (!w) return std::unexpected("There is no main window.");
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->window), policy == ActivationPolicy::Accessory);
    return {};
  });
}

}  // namespace hk
