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

// The label of the window an X window id belongs to: the toplevel itself or GDK's focus
// window inside it.
std::string label_for_xid(GtkHost::Impl& impl, Window xid) {
  if (auto it = impl.focus_windows.find(xid); it != impl.focus_windows.end()) return it->second;
  Window parent = 0;
  {
    Window root = 0, *children = nullptr;
    unsigned int count = 0;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    if (XQueryTree(gdk_x11_display_get_xdisplay(display), xid, &root, &parent, &children, &count) == 0) parent = 0;
    if (children) XFree(children);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  for (auto& [label, w] : impl.windows) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk) continue;
    Window top = GDK_WINDOW_XID(gdk);
    if (top == xid || (parent != 0 && top == parent)) {
      impl.focus_windows[xid] = label;
      return label;
    }
  }
  return "";
}

// A global shortcut's key grab moves the focus to the root window while the key is down and
// back when it is released. GTK reports that as the window losing focus, which would close
// the panels and make the canvas shortcut misread the canvas as unfocused; it is no change
// of the window the user works in, so only ordinary focus changes count. GDK asks for the
// focus events of XInput 2 when the server has it, the core ones otherwise.
void focus_changed(GtkHost::Impl& impl, Window xid, bool in, int mode, int detail) {
  if (mode != NotifyNormal && mode != NotifyWhileGrabbed) return;
  if (detail == NotifyInferior || detail == NotifyPointer || detail == NotifyPointerRoot ||
      detail == NotifyDetailNone) {
    return;
  }
  std::string label = label_for_xid(impl, xid);
  if (!label.empty()) impl.set_focus(label, in);
}

GdkFilterReturn on_x_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  auto* x = static_cast<XEvent*>(raw);
  if (x->type == FocusIn || x->type == FocusOut) {
    focus_changed(*impl, x->xfocus.window, x->type == FocusIn, x->xfocus.mode, x->xfocus.detail);
  } else if (x->type == GenericEvent && x->xcookie.extension == impl->xi_opcode && x->xcookie.data &&
             (x->xcookie.evtype == XI_FocusIn || x->xcookie.evtype == XI_FocusOut)) {
    // The XInput 2 modes share the core values; its passive-grab modes are grabs too.
    auto* e = static_cast<XIFocusInEvent*>(x->xcookie.data);
    focus_changed(*impl, e->event, x->xcookie.evtype == XI_FocusIn, e->mode, e->detail);
  }
  return GDK_FILTER_CONTINUE;
}

void on_show(GtkWidget*, gpointer data) { ref_of(data)->impl->window_event(ref_of(data)->label, WindowEvent::Shown); }

void on_hide(GtkWidget*, gpointer data) { ref_of(data)->impl->window_event(ref_of(data)->label, WindowEvent::Hidden); }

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
  std::erase_if(impl->focus_windows, [&](const auto& entry) { return entry.second == ref->label; });
  if (!impl->shutting_down) impl->window_event(ref->label, WindowEvent::Destroyed);
}

void delete_ref(gpointer data, GClosure*) { delete ref_of(data); }

template <typename Handler>
void connect(GtkWidget* widget, const char* signal, Handler handler, GtkHost::Impl* impl, const std::string& label) {
  g_signal_connect_data(widget, signal, G_CALLBACK(handler), new WindowRef{impl, label}, delete_ref, GConnectFlags{});
}

guint32 server_time(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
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

}  // namespace

bool GtkHost::focus_elsewhere() {
  return impl_->on_main([&] {
    if (!impl_->x11) return false;
    GdkDisplay* display = gdk_display_get_default();
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window focus = None;
    int revert = 0;
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(x, &focus, &revert);
    bool elsewhere = focus != None && focus != PointerRoot && focus != DefaultRootWindow(x) &&
                     label_for_xid(*impl_, focus).empty() && !inside_dock(x, focus);
    gdk_x11_display_error_trap_pop_ignored(display);
    return elsewhere;
  });
}

void watch_focus(GtkHost::Impl& impl) {
  GdkDisplay* display = gdk_display_get_default();
  impl.x11 = display && GDK_IS_X11_DISPLAY(display);
  if (!impl.x11) return;
  int event = 0, error = 0;
  if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &impl.xi_opcode, &event, &error)) {
    impl.xi_opcode = -1;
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
    gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view));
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
    gtk_window_present_with_time(GTK_WINDOW(w->window), server_time(w->window));
    if (GdkWindow* gdk = gtk_widget_get_window(w->window)) gdk_window_focus(gdk, server_time(w->window));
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
