// The desktop services: global shortcuts, notifications, opener and reveal, clipboard,
// dialogs, launch at login, the secret store and rounded panels.
#include <fmt/format.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <libnotify/notify.h>

#include <cmath>
#include <vector>

#include "core/log.h"
#include "platform/autostart.h"
#include "platform/gtk/accelerator.h"
#include "platform/gtk/gtk_host_impl.h"
#include "platform/secret_service.h"

namespace hk {
namespace {

using Grab = GtkHost::Impl::Grab;

std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "no reason given";
  g_clear_error(&error);
  return text;
}

bool key_down(unsigned keycode) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || keycode == 0 || keycode > 255) return false;
  char keys[32];
  XQueryKeymap(gdk_x11_display_get_xdisplay(display), keys);
  return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

// X repeats a held key as new presses, each of which reaches the grab; a shortcut held down
// acts once, like a press on macOS, and again only after its key was released. The release
// comes to the grab as an event of its own, in order with the presses, so a quick second press
// is never taken for a repeat. With the repeat left undetectable, X sends each repeat as a
// release and a press with the same time; that press is a repeat too.
void on_press(GtkHost::Impl* impl, Grab& grab, const XKeyEvent& key, const std::string& shortcut) {
  const bool repeat = grab.held ? key_down(grab.keycode) : key.time == grab.released_at && key.time != 0;
  grab.held = true;
  if (repeat) return;
  if (impl->handlers.on_shortcut) impl->handlers.on_shortcut(shortcut);
}

// The X modifier bits of the lock keys: Caps Lock, and whichever modifiers Num Lock and Scroll
// Lock sit on in this keymap. A shortcut fires whatever state they are in.
unsigned lock_modifiers(Display* display) {
  unsigned locks = LockMask;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return locks;
  const KeyCode num = XKeysymToKeycode(display, XK_Num_Lock);
  const KeyCode scroll = XKeysymToKeycode(display, XK_Scroll_Lock);
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (code != 0 && (code == num || code == scroll)) locks |= 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return locks;
}

// Every combination of the lock modifiers, so that a grab holds with Caps Lock or Num Lock on.
std::vector<unsigned> lock_variants(unsigned locks) {
  std::vector<unsigned> out{0};
  for (unsigned bit = 1; bit <= locks; bit <<= 1) {
    if (!(locks & bit)) continue;
    for (std::size_t i = 0, n = out.size(); i < n; ++i) out.push_back(out[i] | bit);
  }
  return out;
}

// Key presses on the grabbed keys come to the root window. They are matched by key and by the
// modifiers held, not by the symbol the key makes: with Shift held the D key makes "D", and a
// match by symbol would never find the Alt+Shift+D that was grabbed as Alt, Shift and "d".
GdkFilterReturn read_key(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* impl = static_cast<GtkHost::Impl*>(data);
  if (event->type == KeyRelease) {
    // The modifiers may already be up when the key is; every grab of the key is released.
    bool ours = false;
    for (auto& [shortcut, grab] : impl->shortcuts) {
      if (grab.keycode != event->xkey.keycode) continue;
      grab.held = false;
      grab.released_at = event->xkey.time;
      ours = true;
    }
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }
  const unsigned held = event->xkey.state & 0xFFu & ~lock_modifiers(event->xkey.display);
  for (auto& [shortcut, grab] : impl->shortcuts) {
    if (grab.keycode != event->xkey.keycode || grab.modifiers != held) continue;
    // The handler may change the shortcuts; it gets its own copy of the name.
    std::string name = shortcut;
    on_press(impl, grab, event->xkey, name);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void ungrab(Display* display, const Grab& grab) {
  Window root = DefaultRootWindow(display);
  for (unsigned locks : lock_variants(lock_modifiers(display))) {
    XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | locks, root);
  }
}

// Items are found by service and account; the schema name is ours alone.
std::expected<void, std::string> launch_uri(const std::string& uri, const std::string& shown) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return std::unexpected(fmt::format("Could not open {}: {}.", shown, error_text(error)));
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

std::optional<std::filesystem::path> run_chooser(GtkFileChooserNative* chooser) {
  std::optional<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

int message_dialog(GtkMessageType type, GtkButtonsType buttons, const std::string& title, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", title.c_str());
  if (!text.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Harborkit Voza");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

std::expected<void, std::string> GtkHost::start_shortcuts() {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
      return std::unexpected("Global shortcuts need an X11 session; this desktop has none.");
    }
    return {};
  });
}

std::expected<void, ShortcutError> GtkHost::register_shortcut(const std::string& accelerator) {
  return impl_->on_main([&]() -> std::expected<void, ShortcutError> {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) {
      return std::unexpected(ShortcutError{false, "Global shortcuts need an X11 session; this desktop has none."});
    }
    auto text = gtk_accelerator(accelerator);
    if (!text) return std::unexpected(ShortcutError{false, text.error()});
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(text->c_str(), &key, &modifiers);
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    const unsigned keycode = key == 0 ? 0 : XKeysymToKeycode(display, key);
    if (keycode == 0)
      return std::unexpected(ShortcutError{false, fmt::format("{} is not a key this desktop knows.", accelerator)});
    if (impl_->shortcuts.contains(accelerator)) return {};
    // Super is a virtual modifier; the keymap says which X modifier carries it (Mod4 as a rule).
    gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(gdk_display), &modifiers);
    Grab grab{*text, keycode, static_cast<unsigned>(modifiers) & 0xFFu & ~lock_modifiers(display), false};
    if (!impl_->key_filter) {
      gdk_window_add_filter(gdk_get_default_root_window(), read_key, impl_.get());
      impl_->key_filter = true;
    }
    // A key another client already grabbed answers BadAccess; the trap turns it into a
    // refusal instead of an X error that ends the process.
    gdk_x11_display_error_trap_push(gdk_display);
    Window root = DefaultRootWindow(display);
    for (unsigned locks : lock_variants(lock_modifiers(display))) {
      XGrabKey(display, static_cast<int>(keycode), grab.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      gdk_x11_display_error_trap_push(gdk_display);
      ungrab(display, grab);
      gdk_x11_display_error_trap_pop_ignored(gdk_display);
      return std::unexpected(
          ShortcutError{true, fmt::format("{} is already grabbed by another program.", accelerator)});
    }
    impl_->shortcuts[accelerator] = std::move(grab);
    return {};
  });
}

void GtkHost::unregister_shortcut(const std::string& accelerator) {
  impl_->on_main([&] {
    auto it = impl_->shortcuts.find(accelerator);
    if (it == impl_->shortcuts.end()) return;
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    ungrab(gdk_x11_display_get_xdisplay(gdk_display), it->second);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    impl_->shortcuts.erase(it);
  });
}

std::expected<void, std::string> GtkHost::notify(const std::string& title, const std::string& body) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    if (!impl_->notify_ready) return std::unexpected("Notifications are not available on this desktop.");
    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(note, &error);
    g_object_unref(note);
    if (!shown) return std::unexpected(error_text(error));
    return {};
  });
}

std::expected<void, std::string> GtkHost::open_url(const std::string& url) { return launch_uri(url, url); }

std::expected<void, std::string> GtkHost::open_path(const std::filesystem::path& path) {
  return launch_uri(file_uri(path), path.string());
}

std::expected<void, std::string> GtkHost::reveal_path(const std::filesystem::path& path) {
  // The file manager shows the file selected in its folder; without one, the folder opens.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  g_clear_error(&error);
  auto opened = open_path(path.parent_path());
  if (!opened) return std::unexpected(fmt::format("Could not show {} in Files: {}", path.string(), opened.error()));
  return {};
}

std::expected<void, std::string> GtkHost::copy_text(const std::string& text) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected("The clipboard is not available.");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);
    return {};
  });
}

std::optional<std::filesystem::path> GtkHost::pick_file(const std::string& title, const std::filesystem::path& start,
                                                        const std::string& filter_name,
                                                        const std::vector<std::string>& extensions) {
  return impl_->on_main([&] {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    std::error_code ec;
    if (!start.empty() && std::filesystem::is_directory(start, ec)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    }
    if (!extensions.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, filter_name.c_str());
      for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    return run_chooser(chooser);
  });
}

std::optional<std::filesystem::path> GtkHost::pick_folder(const std::string& title) {
  return impl_->on_main([&] {
    return run_chooser(gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                   "_Choose", "_Cancel"));
  });
}

void GtkHost::alert(const std::string& title, const std::string& text) {
  impl_->on_main([&] { message_dialog(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, title, text); });
}

bool GtkHost::confirm(const std::string& title, const std::string& text) {
  return impl_->on_main(
      [&] { return message_dialog(GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, title, text) == GTK_RESPONSE_OK; });
}

bool GtkHost::autostart_enabled() { return autostart_registered(); }

std::expected<void, std::string> GtkHost::set_autostart(bool on) { return write_autostart(on); }

std::expected<void, std::string> GtkHost::secret_set(const std::string& service, const std::string& account,
                                                     const std::string& secret) {
  return keyring_store(service, account, secret);
}

std::expected<std::optional<std::string>, std::string> GtkHost::secret_get(const std::string& service,
                                                                           const std::string& account) {
  return keyring_lookup(service, account);
}

std::expected<void, std::string> GtkHost::secret_delete(const std::string& service, const std::string& account) {
  return keyring_clear(service, account);
}

void GtkHost::round_corners(const std::string& label, double radius) {
  impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w || radius <= 0) return;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    if (w->definition.resizable == false) gtk_widget_get_size_request(w->window, &width, &height);
    if (width <= 0 || height <= 0) return;
    // The window's shape is a rounded rectangle; outside it the desktop shows through.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cr = cairo_create(mask);
    double r = std::min(radius, std::min(width, height) / 2.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, width - r, height - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(w->window, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
  });
}

}  // namespace hk
