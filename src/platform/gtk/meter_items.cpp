// The meters' menu-bar items: StatusNotifierItems of their own beside the application's.
//
// Each has a session-bus connection of its own that owns its own item name, with the item at
// /StatusNotifierItem and its flat menu served at /MenuBar through the dbusmenu interface
// written here (libdbusmenu's server only speaks on the process's shared connection, where
// /StatusNotifierItem is the main item). Watchers that take a registration by object path
// keep only the sender's name, so one name per item is what every watcher understands. The
// title goes in the label property that AppIndicator-aware desktops show, the tooltip in the
// item's tooltip. The menu opens on a left click too. A menu whose texts alone change (a live
// figure) tells the tray host at most every ten seconds, and at once when the menu is about to
// show (menu_pacing.h). Without a session bus or a watcher the item is kept (so the meter goes
// on and the interface still has its figures) and that is logged once.
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "core/log.h"
#include "platform/gtk/gtk_host_impl.h"
#include "platform/gtk/menu_pacing.h"
#include "platform/gtk/status_notifier_xml.h"

namespace hk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemObject = "/StatusNotifierItem";
constexpr const char* kMenuObject = "/MenuBar";

constexpr const char* kMenuXml = R"xml( <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
   <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/>
   <arg type="a(ia{sv})" direction="out"/></method>
  <method name="GetProperty"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
   <arg type="u" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/></method>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
 </interface>
</node>)xml";

struct MeterItem {
  GtkHost::Impl* impl = nullptr;
  StatusItemSpec shown;  // what the item shows now: its id, title, tooltip, icon and menu
  std::string argb;  // the icon as the protocol wants it: ARGB, network byte order
  int icon_size = 0;
  GDBusConnection* bus = nullptr;  // this item's own connection
  std::string bus_name;
  guint owned_name = 0;
  guint watcher_watch = 0;
  bool name_owned = false, watcher_present = false;
  int attempts = 0;  // registrations tried with the current watcher
  guint item_registration = 0, menu_registration = 0;
  guint revision = 1;  // bumped on every change of the served menu
  MenuSignalPacer pacer;
  guint held_signal = 0;  // the timer that sends a held menu change
};

// Main thread only. Items live in std::map nodes, whose addresses stay put for the D-Bus
// callbacks until the item is removed (and unregistered first).
std::map<std::string, MeterItem>& items() {
  static std::map<std::string, MeterItem> map;
  return map;
}
bool unseen_logged = false;
int item_counter = 1;  // the main item's name ends in -1

std::expected<std::pair<std::string, int>, std::string> png_to_argb(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string why = error ? error->message : "not a PNG picture";
    g_clear_error(&error);
    g_object_unref(loader);
    return std::unexpected(why);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf || gdk_pixbuf_get_width(pixbuf) != gdk_pixbuf_get_height(pixbuf)) {
    g_object_unref(loader);
    return std::unexpected(std::string("the picture is not square"));
  }
  int size = gdk_pixbuf_get_width(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string argb;
  argb.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      argb += static_cast<char>(channels == 4 ? p[3] : 255);
      argb += static_cast<char>(p[0]);
      argb += static_cast<char>(p[1]);
      argb += static_cast<char>(p[2]);
    }
  }
  g_object_unref(loader);
  return std::pair{std::move(argb), size};
}

GVariant* item_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                        gpointer data) {
  auto* item = static_cast<MeterItem*>(data);
  std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(item->shown.id.c_str());
  if (n == "Title") return g_variant_new_string(item->shown.tooltip.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName") return g_variant_new_string("");
  if (n == "IconPixmap") {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (item->icon_size > 0) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item->argb.data(), item->argb.size(), 1);
      g_variant_builder_add(&list, "(ii@ay)", item->icon_size, item->icon_size, bytes);
    }
    return g_variant_builder_end(&list);
  }
  if (n == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (n == "Menu") return g_variant_new_object_path(kMenuObject);
  if (n == "XAyatanaLabel") return g_variant_new_string(item->shown.title.c_str());
  if (n == "XAyatanaLabelGuide") return g_variant_new_string("");
  if (n == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         item->shown.tooltip.c_str(), "");
  }
  return nullptr;
}

void item_method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer) {
  // The menu is the item: a click opens it through the menu interface, nothing else happens.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The menu: a root (id 0) whose children are the entries, entry i having the id i + 1.
GVariant* entry_properties(const MenuEntry& entry) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (entry.kind == MenuEntry::Kind::Separator) {
    g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&props);
  }
  std::string label;
  for (char c : entry.text) {
    if (c == '_') label += '_';  // no mnemonics: texts show as they are
    label += c;
  }
  g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label.c_str()));
  g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
  if (entry.kind == MenuEntry::Kind::Check) {
    g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
    g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
  }
  return g_variant_builder_end(&props);
}

GVariant* layout(const MeterItem& item) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (std::size_t i = 0; i < item.shown.menu.size(); ++i) {
    GVariant* child = g_variant_new("(i@a{sv}@av)", static_cast<gint32>(i + 1), entry_properties(item.shown.menu[i]),
                                    g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    g_variant_builder_add(&children, "v", child);
  }
  GVariantBuilder root;
  g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_new("(i@a{sv}@av)", 0, g_variant_builder_end(&root), g_variant_builder_end(&children));
}

void choose(MeterItem& item, gint32 id) {
  if (id < 1 || static_cast<std::size_t>(id) > item.shown.menu.size()) return;
  const MenuEntry& entry = item.shown.menu[static_cast<std::size_t>(id - 1)];
  if (entry.kind == MenuEntry::Kind::Separator || !entry.enabled) return;
  std::string chosen = entry.id;  // the handler may change the menu
  if (item.impl->handlers.on_menu) item.impl->handlers.on_menu(chosen);
}

GVariant* menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                        gpointer) {
  std::string_view n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

gboolean run_choice(gpointer data);
bool send_held_layout(MeterItem& item);

struct Choice {
  std::string item_id;
  gint32 entry = 0;
};

void menu_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                 GDBusMethodInvocation* invocation, gpointer data) {
  auto* item = static_cast<MeterItem*>(data);
  std::string_view m = method;
  if (m == "GetLayout") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", item->revision, layout(*item)));
    return;
  }
  if (m == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai^a&s)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (id >= 1 && static_cast<std::size_t>(id) <= item->shown.menu.size()) {
        g_variant_builder_add(&out, "(i@a{sv})", id, entry_properties(item->shown.menu[static_cast<std::size_t>(id - 1)]));
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    return;
  }
  if (m == "GetProperty") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_string("")));
    return;
  }
  auto queue_choice = [&](gint32 id, const char* event) {
    // The choice runs after the reply, so a handler that removes this item never pulls the
    // connection from under a call still being answered.
    if (std::string_view(event) == "clicked") g_idle_add(run_choice, new Choice{item->shown.id, id});
  };
  if (m == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    queue_choice(id, event);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (m == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    gint32 id = 0;
    const char* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) queue_choice(id, event);
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    return;
  }
  // A held text change goes out before the menu opens, and the answer asks the host to read
  // the menu again, so the menu shows the current texts.
  if (m == "AboutToShow") {
    bool update = send_held_layout(*item);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", update));
    return;
  }
  if (m == "AboutToShowGroup") {
    GVariantBuilder updates;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    if (send_held_layout(*item)) g_variant_builder_add(&updates, "i", 0);
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updates), none));
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

gboolean run_choice(gpointer data) {
  std::unique_ptr<Choice> choice(static_cast<Choice*>(data));
  auto it = items().find(choice->item_id);
  if (it != items().end()) choose(it->second, choice->entry);
  return G_SOURCE_REMOVE;
}

void emit(MeterItem& item, const char* path, const char* iface, const char* name, GVariant* params) {
  if (!item.bus || !item.item_registration) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(item.bus, nullptr, path, iface, name, params, nullptr);
}

void emit_item(MeterItem& item, const char* name, GVariant* params = nullptr) {
  emit(item, kItemObject, "org.kde.StatusNotifierItem", name, params);
}

std::int64_t now_ms() { return g_get_monotonic_time() / 1000; }

void emit_layout(MeterItem& item) {
  emit(item, kMenuObject, "com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", item.revision, 0));
}

bool send_held_layout(MeterItem& item) {
  if (!item.pacer.about_to_show(now_ms())) return false;
  emit_layout(item);
  return true;
}

gboolean send_due_layout(gpointer data);

// One timer per item sends a held change when its pause ends (an opening menu may send it
// sooner). The timer's data is the item itself, whose map node stays put until release()
// removes the timer.
void arm_held_layout(MeterItem& item) {
  auto due = item.pacer.due();
  if (!due || item.held_signal) return;
  auto wait = static_cast<guint>(std::max<std::int64_t>(*due - now_ms(), 0));
  item.held_signal = g_timeout_add(wait, send_due_layout, &item);
}

gboolean send_due_layout(gpointer data) {
  auto* item = static_cast<MeterItem*>(data);
  item->held_signal = 0;
  if (item->pacer.tick(now_ms())) {
    emit_layout(*item);
  } else {
    arm_held_layout(*item);  // sent early for an opening menu, and held again since
  }
  return G_SOURCE_REMOVE;
}

void log_unseen(const std::string& why) {
  if (unseen_logged) return;
  unseen_logged = true;
  log_line(fmt::format("tray: the meters' items are kept but not shown: {}", why));
}

MeterItem* find_item(const std::string& id);
void register_when_ready(MeterItem& item);

gboolean retry_registration(gpointer data) {
  std::unique_ptr<std::string> id(static_cast<std::string*>(data));
  if (MeterItem* item = find_item(*id)) register_when_ready(*item);
  return G_SOURCE_REMOVE;
}

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> id(static_cast<std::string*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  // A watcher may own its name a moment before its object answers: ask again a few times.
  bool early = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
  MeterItem* item = find_item(*id);
  if (early && item && item->attempts < 20) {
    g_clear_error(&error);
    g_timeout_add(250, retry_registration, id.release());
    return;
  }
  log_unseen(fmt::format("the status-notifier watcher did not take them ({})", error ? error->message : "?"));
  g_clear_error(&error);
}

// The item registers once it owns its name and a watcher runs, and again whenever a watcher
// comes back (a panel that restarts forgets every item).
void register_when_ready(MeterItem& item) {
  if (!item.name_owned || !item.watcher_present || !item.bus) return;
  ++item.attempts;
  g_dbus_connection_call(item.bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         on_registered, new std::string(item.shown.id));
}

void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  auto* item = static_cast<MeterItem*>(data);
  item->name_owned = true;
  register_when_ready(*item);
}

void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  auto* item = static_cast<MeterItem*>(data);
  item->watcher_present = true;
  item->attempts = 0;
  register_when_ready(*item);
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* item = static_cast<MeterItem*>(data);
  if (item->watcher_present) log_line(fmt::format("tray: the status-notifier watcher went away ({} item)", item->shown.id));
  item->watcher_present = false;
}

void release(MeterItem& item) {
  if (item.held_signal) g_source_remove(item.held_signal);
  item.held_signal = 0;
  if (!item.bus) return;
  if (item.item_registration) g_dbus_connection_unregister_object(item.bus, item.item_registration);
  if (item.menu_registration) g_dbus_connection_unregister_object(item.bus, item.menu_registration);
  if (item.watcher_watch) g_bus_unwatch_name(item.watcher_watch);
  if (item.owned_name) g_bus_unown_name(item.owned_name);
  // Closing the connection drops its name at once, so the watcher forgets the item.
  g_dbus_connection_close(item.bus, nullptr, nullptr, nullptr);
  g_object_unref(item.bus);
  item.bus = nullptr;
  item.item_registration = item.menu_registration = item.owned_name = item.watcher_watch = 0;
}

std::expected<void, std::string> export_item(MeterItem& item) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    item.bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!item.bus) {
    std::string why = error ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected(why);
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml((std::string("<node>\n") + kStatusNotifierItemXml + kMenuXml).c_str(), nullptr);
  static const GDBusInterfaceVTable item_vtable{item_method, item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable{menu_method, menu_property, nullptr, {}};
  item.item_registration =
      g_dbus_connection_register_object(item.bus, kItemObject, node->interfaces[0], &item_vtable, &item, nullptr, &error);
  if (item.item_registration) {
    item.menu_registration = g_dbus_connection_register_object(item.bus, kMenuObject, node->interfaces[1], &menu_vtable,
                                                               &item, nullptr, &error);
  }
  g_dbus_node_info_unref(node);
  if (!item.menu_registration) {
    std::string why = error ? error->message : "no reason given";
    g_clear_error(&error);
    release(item);
    return std::unexpected(why);
  }
  item.bus_name = fmt::format("org.kde.StatusNotifierItem-{}-{}", static_cast<long>(getpid()), ++item_counter);
  item.owned_name = g_bus_own_name_on_connection(item.bus, item.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                 on_name_acquired, nullptr, &item, nullptr);
  item.watcher_watch = g_bus_watch_name_on_connection(item.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                      on_watcher_appeared, on_watcher_vanished, &item, nullptr);
  return {};
}

MeterItem* find_item(const std::string& id) {
  auto it = items().find(id);
  return it == items().end() ? nullptr : &it->second;
}

}  // namespace

bool GtkHost::has_status_items() { return true; }

std::expected<void, std::string> GtkHost::create_status_item(const StatusItemSpec& definition) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    if (find_item(definition.id)) {
      return std::unexpected(fmt::format("a menu-bar item {} exists already", definition.id));
    }
    auto icon = png_to_argb(definition.icon_png);
    if (!icon) return std::unexpected(fmt::format("bad icon: {}", icon.error()));
    MeterItem& item = items()[definition.id];
    item.impl = impl_.get();
    item.shown = definition;
    item.argb = std::move(icon->first);
    item.icon_size = icon->second;
    if (auto exported = export_item(item); !exported) log_unseen(exported.error());
    return {};
  });
}

bool GtkHost::has_status_item(const std::string& id) {
  return impl_->on_main([&] { return find_item(id) != nullptr; });
}

bool GtkHost::remove_status_item(const std::string& id) {
  return impl_->on_main([&] {
    MeterItem* item = find_item(id);
    if (!item) return false;
    release(*item);
    items().erase(id);
    return true;
  });
}

bool GtkHost::set_status_item_title(const std::string& id, const std::string& title) {
  return impl_->on_main([&] {
    MeterItem* item = find_item(id);
    if (!item) return false;
    if (item->shown.title == title) return true;
    item->shown.title = title;
    emit_item(*item, "XAyatanaNewLabel", g_variant_new("(ss)", title.c_str(), ""));
    emit_item(*item, "NewTitle");
    return true;
  });
}

bool GtkHost::set_status_item_tooltip(const std::string& id, const std::string& tooltip) {
  return impl_->on_main([&] {
    MeterItem* item = find_item(id);
    if (!item) return false;
    if (item->shown.tooltip == tooltip) return true;
    item->shown.tooltip = tooltip;
    emit_item(*item, "NewToolTip");
    return true;
  });
}

std::expected<void, std::string> GtkHost::set_status_item_icon(const std::string& id, const std::string& icon_png) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    MeterItem* item = find_item(id);
    if (!item) return std::unexpected(fmt::format("there is no menu-bar item {}", id));
    auto icon = png_to_argb(icon_png);
    if (!icon) return std::unexpected(icon.error());
    item->shown.icon_png = icon_png;
    item->argb = std::move(icon->first);
    item->icon_size = icon->second;
    emit_item(*item, "NewIcon");
    return {};
  });
}

std::expected<void, std::string> GtkHost::set_status_item_menu(const std::string& id,
                                                               const std::vector<MenuEntry>& menu) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    MeterItem* item = find_item(id);
    if (!item) return std::unexpected(fmt::format("there is no menu-bar item {}", id));
    MenuChange change = menu_change(item->shown.menu, menu);
    if (change == MenuChange::None) return {};
    item->shown.menu = menu;
    ++item->revision;
    if (item->pacer.changed(change, now_ms())) {
      emit_layout(*item);
      return {};
    }
    arm_held_layout(*item);
    return {};
  });
}

}  // namespace hk
