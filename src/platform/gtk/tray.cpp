// The tray item: our own StatusNotifierItem over GDBus with its menu exported through
// libdbusmenu, GtkStatusIcon where only an XEmbed tray runs, and nothing (logged) otherwise.
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cmath>

#include "core/log.h"
#include "platform/gtk/status_notifier_xml.h"
#include "platform/gtk/gtk_host_impl.h"

namespace hk {
namespace {

// A watcher gets just a bus name from register_with_watcher, and the StatusNotifierItem convention
// then looks for the item at this path. The object registered in start_tray and the signals sent
// by emit_item_signal have to use the same path.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Used twice: dbusmenu_server_new exports the menu here, and the item's Menu property points the
// tray here. If the two differed, the tray would find no menu.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr guint kTraySettleMs = 3000;


void tell_tray(GtkHost::Impl& impl);

// Builds the icon in two sizes so that the tray can pick one that suits its panel. The returned
// variant is floating, and GDBus takes it over as the property's answer. A size that could not be
// drawn is left out, so the array may be shorter or empty.
GVariant* icon_pixmaps() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (int size : {22, 44}) {
    GdkPixbuf* pixbuf = make_app_icon(size);
    if (!pixbuf) continue;
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // The item protocol wants ARGB in network byte order.
    std::string argb;
    // Four bytes for each pixel: 22 × 22 × 4 = 1936 bytes for the small icon, 44 × 44 × 4 = 7744
    // for the large one.
    argb.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // Rows are stepped by the stride, since a pixbuf may pad its rows. Its pixels lie in
        // memory as R, G, B, A, so taking byte 3 first and then 0, 1, 2 gives A, R, G, B whatever
        // the machine's byte order.
        const guchar* p = pixels + y * stride + x * 4;
        argb += static_cast<char>(p[3]);
        argb += static_cast<char>(p[0]);
        argb += static_cast<char>(p[1]);
        argb += static_cast<char>(p[2]);
      }
    }
    // The array copies the bytes, so argb may go out of scope after each round. The builder then
    // takes over the floating variant through "@ay".
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", size, size, bytes);
    g_object_unref(pixbuf);
  }
  return g_variant_builder_end(&list);
}

// The bare name while no title is set; with the title "42%" it gives "Harborkit Voza (42%)".
std::string shown_title(const TrayState& tray) {
  return tray.title.empty() ? "Harborkit Voza" : fmt::format("Harborkit Voza ({})", tray.title);
}

// Answers each property read from the current TrayState and caches nothing. The setters therefore
// store the new value first and then signal, and a tray that reads again gets the new text.
GVariant* item_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                        gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string("harborkit");
  if (n == "Title") return g_variant_new_string("Harborkit Voza");
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName") return g_variant_new_string("");
  if (n == "IconPixmap") return icon_pixmaps();
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  if (n == "XAyatanaLabel") return g_variant_new_string(impl->tray.title.c_str());
  if (n == "XAyatanaLabelGuide") return g_variant_new_string("99");
  if (n == "ToolTip") {
    // With no tooltip set, the title line doubles as the body. The four parts of the answer are an
    // icon name (empty), pixmaps (none), the title and the text.
    std::string text = impl->tray.tooltip.empty() ? shown_title(impl->tray) : impl->tray.tooltip;
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         shown_title(impl->tray).c_str(), text.c_str());
  }
  return nullptr;
}

void item_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                 GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  std::string_view m = method;
  if (m == "Activate") {
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    // Stored before the handler runs, so that code reached from on_tray_click can already read
    // where the click was. The point has no extent, hence the zero width and height.
    impl->tray.click_point = Rect{static_cast<double>(x), static_cast<double>(y), 0, 0};
    if (impl->handlers.on_tray_click) impl->handlers.on_tray_click(x, y);
  }
  // ContextMenu, SecondaryActivate and Scroll: the menu travels over dbusmenu; nothing else to do.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Takes over params in either case. GDBus consumes the floating variant when the signal is sent;
// on the early return it is sunk and released here, or it would leak. The setters can thus call
// this before start_tray or after a failed export.
void emit_item_signal(GtkHost::Impl& impl, const char* name, GVariant* params) {
  if (!impl.tray.bus || !impl.tray.registration) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(impl.tray.bus, nullptr, kItemPath, "org.kde.StatusNotifierItem", name, params, nullptr);
}

// Underscores mark mnemonics in menu labels; the texts are shown as they are.
std::string menu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    // "a_b" becomes "a__b", which a dbusmenu tray draws with one underscore. The GTK menu needs no
    // such step, because gtk_menu_item_new_with_label does not parse mnemonics.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

void on_dbusmenu_activated(DbusmenuMenuitem* item, guint, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  // The id was attached in dbusmenu_tree and belongs to the menu item, which frees it when it
  // goes.
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "hk-id"));
  if (id && impl->handlers.on_menu) impl->handlers.on_menu(id);
}

// Returns a root that the caller owns. Appending a child takes a reference of its own, which is
// why each item is released right after it is appended. The root is only a holder and carries no
// label.
DbusmenuMenuitem* dbusmenu_tree(GtkHost::Impl& impl, const std::vector<MenuEntry>& entries) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : entries) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == MenuEntry::Kind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(entry.text).c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      if (entry.kind == MenuEntry::Kind::Check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(
            item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      if (entry.kind == MenuEntry::Kind::Submenu) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        // The recursion returns a holder root too, so its children are moved under this item and
        // the holder is dropped. Taking the children hands over their references: each is
        // appended, which adds one, and then released once. A submenu entry gets no id and no
        // handler, since it only opens.
        DbusmenuMenuitem* sub = dbusmenu_tree(impl, entry.children);
        GList* children = dbusmenu_menuitem_take_children(sub);
        for (GList* c = children; c; c = c->next) {
          dbusmenu_menuitem_child_append(item, DBUSMENU_MENUITEM(c->data));
          g_object_unref(c->data);
        }
        g_list_free(children);
        g_object_unref(sub);
      } else {
        g_object_set_data_full(G_OBJECT(item), "hk-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_dbusmenu_activated), &impl);
      }
    }
    dbusmenu_menuitem_child_append(root, item);
    g_object_unref(item);
  }
  return root;
}

void on_gtk_menu_item(GtkMenuItem* item, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "hk-id"));
  if (id && impl->handlers.on_menu) impl->handlers.on_menu(id);
}

// Builds the same entries as dbusmenu_tree for the GtkStatusIcon menu. The menu comes back with a
// floating reference: a parent item sinks it for a submenu, and tray_set_menu does so for the top
// level.
GtkWidget* gtk_menu_tree(GtkHost::Impl& impl, const std::vector<MenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::Check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        // Set before the "activate" handler is connected below. GTK emits "activate" when the
        // check state changes, so in the other order building a menu with a ticked entry would
        // call on_menu as if the user had chosen it.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
      case MenuEntry::Kind::Item:
      case MenuEntry::Kind::Submenu:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::Submenu) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_tree(impl, entry.children));
    } else if (entry.kind != MenuEntry::Kind::Separator) {
      g_object_set_data_full(G_OBJECT(item), "hk-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_gtk_menu_item), &impl);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// An XEmbed tray announces itself by owning a selection named after its screen,
// "_NET_SYSTEM_TRAY_S0" for screen 0. On a display that is not X11 there is none to ask for, so
// the answer is false.
bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  std::string selection = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void on_status_activate(GtkStatusIcon* icon, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  GdkRectangle area{};
  double x = 0, y = 0;
  // The anchor is the middle of the icon's lower edge: an icon at (100, 0) that is 22 wide and 24
  // high gives (111, 24). Where GTK cannot tell the geometry, the handler gets (0, 0).
  if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) {
    x = area.x + area.width / 2.0;
    y = area.y + area.height;
  }
  if (impl->handlers.on_tray_click) impl->handlers.on_tray_click(x, y);
}

void on_status_menu(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  // There is no menu until tray_set_menu has run once.
  if (!impl->tray.status_menu) return;
  gtk_menu_popup(GTK_MENU(impl->tray.status_menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

// The fallback for when no status-notifier host shows the item. It may be called repeatedly: an
// existing icon is left alone. Without an XEmbed tray it only records and logs why nothing is
// visible, then lets tell_tray report it.
void show_status_icon(GtkHost::Impl& impl) {
  if (impl.tray.status_icon) return;
  if (!xembed_tray_present()) {
    if (impl.tray.registered) {
      impl.tray.kind = "status-notifier";
      log_line(
          "tray: the status-notifier watcher took the item, but no tray shows it (no status-notifier host and no "
          "system tray); the launcher shortcut and a second launch still open the windows");
      tell_tray(impl);
      return;
    }
    impl.tray.kind = "none";
    log_line(
        "tray: no status-notifier watcher and no system tray; the launcher shortcut and a second launch still open "
        "the windows");
    tell_tray(impl);
    return;
  }
  GdkPixbuf* icon = make_app_icon(22);
  impl.tray.status_icon = gtk_status_icon_new_from_pixbuf(icon);
  // The status icon holds its own reference to the pixbuf.
  g_object_unref(icon);
  gtk_status_icon_set_title(impl.tray.status_icon, "Harborkit Voza");
  gtk_status_icon_set_tooltip_text(impl.tray.status_icon, shown_title(impl.tray).c_str());
  g_signal_connect(impl.tray.status_icon, "activate", G_CALLBACK(on_status_activate), &impl);
  g_signal_connect(impl.tray.status_icon, "popup-menu", G_CALLBACK(on_status_menu), &impl);
  if (!(impl.tray.registered && impl.tray.host_seen)) impl.tray.kind = "xembed";
  log_line("tray: shown in the system tray");
  tell_tray(impl);
}

// Dropping our reference takes the icon out of the tray. The pointer must be cleared, because
// show_status_icon and tell_tray read it as "an icon is up".
void hide_status_icon(GtkHost::Impl& impl) {
  if (!impl.tray.status_icon) return;
  g_object_unref(impl.tray.status_icon);
  impl.tray.status_icon = nullptr;
}
G_GNUC_END_IGNORE_DEPRECATIONS

void register_with_watcher(GtkHost::Impl& impl);

gboolean retry_registration(gpointer data) {
  register_with_watcher(*static_cast<GtkHost::Impl*>(data));
  // One shot: if this attempt fails early as well, on_registered sets a new timer.
  return G_SOURCE_REMOVE;
}

// Whether a status-notifier host (a tray that shows items) is there, as the watcher says.
void set_host_seen(GtkHost::Impl& impl, bool seen) {
  TrayState& tray = impl.tray;
  // An answer or signal that arrives while we are not registered, say after the watcher vanished,
  // is dropped. on_registered asks for the state afresh once registration succeeds.
  if (!tray.registered) return;
  bool changed = tray.host_seen != seen;
  tray.host_seen = seen;
  if (seen) {
    // The fallback icon goes first, so that the item is not on screen twice.
    hide_status_icon(impl);
    tray.kind = "status-notifier";
    log_line("tray: shown through the status-notifier watcher");
    tell_tray(impl);
  } else if (changed || !tray.host_checked) {
    show_status_icon(impl);
  }
  // Makes the first "no" count although host_seen starts out false. The first one finds
  // host_checked unset and brings up the fallback; a second "no" changes nothing and is ignored.
  tray.host_checked = true;
}

void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  bool seen = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The property arrives boxed in a variant, and its type is checked first because
    // g_variant_get_boolean accepts nothing but a boolean. A value of another type counts as "no
    // host".
    seen = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    // A watcher that cannot say is taken at its word that it shows the item, as before.
    log_line(fmt::format("tray: the status-notifier watcher did not say whether a tray shows items ({})",
                         error ? error->message : "no reason given"));
    seen = true;
  }
  g_clear_error(&error);
  set_host_seen(*impl, seen);
}

// The watcher's word that a tray host came or went (the second only from watchers that say it).
void on_host_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*,
                    gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  std::string_view name = signal;
  // The subscription matches the watcher's whole interface, so its other signals, such as those
  // about items, arrive here too.
  if (name != "StatusNotifierHostRegistered" && name != "StatusNotifierHostUnregistered") return;
  bool seen = name == "StatusNotifierHostRegistered";
  // A further host changes nothing while one is known. Repeated "unregistered" signals are
  // filtered in set_host_seen instead.
  if (seen && impl->tray.host_seen) return;
  if (seen) log_line("tray: a tray host appeared");
  set_host_seen(*impl, seen);
}

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // A watcher may own its name a moment before its object answers: ask again a few times.
    bool early = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
    // register_with_watcher counts each attempt before it sends it, so failures 1 to 19 are
    // retried and the 20th falls through to the fallback icon. The waits add up to 19 × 250 ms =
    // 4.75 s, besides the time the calls take.
    if (early && impl->tray.attempts < 20) {
      g_clear_error(&error);
      g_timeout_add(250, retry_registration, impl);
      return;
    }
    log_line(fmt::format("tray: the status-notifier watcher refused the item: {}", error ? error->message : "?"));
    g_clear_error(&error);
    show_status_icon(*impl);
    return;
  }
  g_variant_unref(reply);
  impl->tray.kind = "status-notifier";
  // Must be set before the host query is answered, since set_host_seen ignores answers for an
  // unregistered item. tell_tray is not called yet: registration alone does not mean that the item
  // is visible.
  impl->tray.registered = true;
  // A watcher alone shows nothing: only a tray that registered as a host with it does.
  g_dbus_connection_call(impl->tray.bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_host_answer, impl);
}

// Sends the item's bus name to the watcher without blocking; on_registered gets the outcome, or an
// error after 5 seconds.
void register_with_watcher(GtkHost::Impl& impl) {
  if (!impl.tray.bus) return;
  ++impl.tray.attempts;
  g_dbus_connection_call(impl.tray.bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", impl.tray.bus_name.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_registered, &impl);
}

void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  // A watcher that restarts gets the full number of attempts again.
  impl->tray.attempts = 0;
  register_with_watcher(*impl);
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  // GDBus also calls this soon after start when nobody owns the watcher's name. The item was not
  // registered then, so nothing is logged as lost and the fallback is tried at once.
  if (impl->tray.registered) {
    log_line("tray: the status-notifier watcher went away");
    impl->tray.kind = "none";
  }
  // All three flags are cleared before the fallback runs, because show_status_icon reads them, and
  // so that the next watcher's first answer counts as new.
  impl->tray.registered = false;
  impl->tray.host_seen = false;
  impl->tray.host_checked = false;
  show_status_icon(*impl);
}

gboolean on_tray_settled(gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten here; otherwise stop_tray
  // would remove a source that no longer exists.
  impl->tray.settle_timer = 0;
  impl->tray.settled = true;
  tell_tray(*impl);
  return G_SOURCE_REMOVE;
}

// Tells the core whether a tray shows the item, once the tray has had its moment to answer
// after start and then at each change.
void tell_tray(GtkHost::Impl& impl) {
  TrayState& tray = impl.tray;
  if (!tray.settled) return;
  // Shown means a fallback icon exists, or the item is registered and a host displays it. A
  // watcher without a host does not count.
  bool shown = tray.status_icon != nullptr || (tray.registered && tray.host_seen);
  if (tray.told == shown) return;
  // Recorded before the handler runs, so a nested call with the same state stays silent.
  tray.told = shown;
  if (impl.handlers.on_tray_shown) impl.handlers.on_tray_shown(shown);
}

}  // namespace

// Draws the icon with cairo, so no image file is needed. The caller owns the pixbuf and must
// release it.
GdkPixbuf* make_app_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // The corner radius grows with the size: 4.84 for 22 pixels, 9.68 for 44. The four arcs run
  // clockwise from the top right, and cairo joins them with the straight edges.
  double s = size, r = s * 0.22;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.976, 0.451, 0.086);  // the spark orange
  cairo_fill(cr);
  // A harbour mark: two posts and a beam.
  cairo_set_source_rgb(cr, 0.067, 0.094, 0.153);
  cairo_rectangle(cr, s * 0.28, s * 0.24, s * 0.13, s * 0.52);
  cairo_rectangle(cr, s * 0.59, s * 0.24, s * 0.13, s * 0.52);
  // The beam runs from 0.28 to 0.72 of the width, which are the outer edges of the posts (0.59 +
  // 0.13 = 0.72). All three rectangles wind the same way, so their overlaps stay filled under
  // cairo's default rule.
  cairo_rectangle(cr, s * 0.28, s * 0.44, s * 0.44, s * 0.12);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Converts cairo's premultiplied pixels into the plain RGBA that icon_pixmaps reads.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

void start_tray(GtkHost::Impl& impl) {
  TrayState& tray = impl.tray;
  // A watcher and its tray answer within moments of start; a panel that starts later still
  // gets the item, but the core learns only then that the icon is on screen.
  tray.settle_timer = g_timeout_add(kTraySettleMs, on_tray_settled, &impl);
  tray.menu_server = dbusmenu_server_new(kMenuPath);
  GError* error = nullptr;
  tray.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!tray.bus) {
    log_line(fmt::format("tray: no session bus ({})", error ? error->message : "no reason given"));
    g_clear_error(&error);
    show_status_icon(impl);
    return;
  }
  // The shared XML holds just the interface, so it is wrapped in a node to be parsed, and
  // interfaces[0] below is that interface.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml((std::string("<node>\n") + kStatusNotifierItemXml + "</node>").c_str(), nullptr);
  static const GDBusInterfaceVTable vtable{item_method, item_property, nullptr, {}};
  tray.registration =
      g_dbus_connection_register_object(tray.bus, kItemPath, node->interfaces[0], &vtable, &impl, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!tray.registration) {
    log_line(fmt::format("tray: could not export the item ({})", error ? error->message : "no reason given"));
    g_clear_error(&error);
    show_status_icon(impl);
    return;
  }
  // The process id keeps two running instances apart: process 4242 gets
  // "org.kde.StatusNotifierItem-4242-1".
  tray.bus_name = fmt::format("org.kde.StatusNotifierItem-{}-1", static_cast<long>(getpid()));
  tray.owned_name = g_bus_own_name_on_connection(tray.bus, tray.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                 nullptr, nullptr, nullptr);
  tray.host_signals = g_dbus_connection_signal_subscribe(tray.bus, nullptr, kWatcherName, nullptr,
                                                         "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         on_host_signal, &impl, nullptr);
  // Comes last, because its callbacks start the registration: by then the object is exported, the
  // name requested and the host signals subscribed.
  tray.watcher_watch = g_bus_watch_name_on_connection(tray.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                      on_watcher_appeared, on_watcher_vanished, &impl, nullptr);
}

// Undoes start_tray. Timer, subscriptions and names go first, and the bus is released last because
// unsubscribing and unregistering still need it. Ids and pointers are cleared on the way, so a
// second call finds nothing to do.
void stop_tray(GtkHost::Impl& impl) {
  TrayState& tray = impl.tray;
  if (tray.settle_timer) g_source_remove(tray.settle_timer);
  tray.settle_timer = 0;
  if (tray.host_signals) g_dbus_connection_signal_unsubscribe(tray.bus, tray.host_signals);
  tray.host_signals = 0;
  if (tray.watcher_watch) g_bus_unwatch_name(tray.watcher_watch);
  if (tray.owned_name) g_bus_unown_name(tray.owned_name);
  if (tray.registration) g_dbus_connection_unregister_object(tray.bus, tray.registration);
  tray.watcher_watch = tray.owned_name = tray.registration = 0;
  hide_status_icon(impl);
  if (tray.status_menu) {
    gtk_widget_destroy(tray.status_menu);
    g_object_unref(tray.status_menu);
  }
  tray.status_menu = nullptr;
  if (tray.menu_server) g_object_unref(tray.menu_server);
  tray.menu_server = nullptr;
  if (tray.bus) g_object_unref(tray.bus);
  tray.bus = nullptr;
}

// Rebuilds both menus whole, the dbusmenu one and the GTK one, whichever tray is in use, so a
// later switch between them finds the current entries. Before start_tray there is no menu server
// and only the GTK menu is built.
std::expected<void, std::string> tray_set_menu(GtkHost::Impl& impl, const std::vector<MenuEntry>& menu) {
  TrayState& tray = impl.tray;
  tray.menu = menu;
  if (tray.menu_server) {
    DbusmenuMenuitem* root = dbusmenu_tree(impl, menu);
    dbusmenu_server_set_root(tray.menu_server, root);
    g_object_unref(root);
  }
  if (tray.status_menu) {
    gtk_widget_destroy(tray.status_menu);
    g_object_unref(tray.status_menu);
  }
  tray.status_menu = gtk_menu_tree(impl, menu);
  // Turns the floating reference into one we own; it is the one released above and in stop_tray
  // after the widget is destroyed.
  g_object_ref_sink(tray.status_menu);
  return {};
}

void tray_set_title(GtkHost::Impl& impl, const std::string& title) {
  impl.tray.title = title;
  // The label travels inside this signal, with the same "99" guide that the property reports.
  emit_item_signal(impl, "XAyatanaNewLabel", g_variant_new("(ss)", title.c_str(), "99"));
  // The tooltip contains the title, so it changes as well. NewToolTip carries no text: the tray
  // reads the ToolTip property again.
  emit_item_signal(impl, "NewToolTip", nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (impl.tray.status_icon) {
    gtk_status_icon_set_tooltip_text(impl.tray.status_icon, shown_title(impl.tray).c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void tray_set_tooltip(GtkHost::Impl& impl, const std::string& tooltip) {
  // Stored before the signal, because item_property answers the tray's next read from it.
  impl.tray.tooltip = tooltip;
  emit_item_signal(impl, "NewToolTip", nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (impl.tray.status_icon) gtk_status_icon_set_tooltip_text(impl.tray.status_icon, tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace hk
