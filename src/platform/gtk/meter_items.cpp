// The meters' menu-bar items: StatusNotifierItems of their own beside the application's.
//
// Each is exported on the tray's session-bus connection under an object path of its own
// (the main item keeps /StatusNotifierItem) with its menu on a dbusmenu server of its own, and
// registered with the watcher by that path. The title goes in the label property that
// AppIndicator-aware desktops show, the tooltip in the item's tooltip. The menu opens on a
// left click too. Without a session bus or a watcher the item is kept (so the meter goes on and
// the interface still has its figures) and that is logged once.
#include <fmt/format.h>

#include <map>

#include "core/log.h"
#include "platform/gtk/gtk_host_impl.h"

namespace hk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kMeterItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="XAyatanaLabel" type="s" access="read"/>
  <property name="XAyatanaLabelGuide" type="s" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
 </interface>
</node>)xml";

struct MeterItem {
  GtkHost::Impl* impl = nullptr;
  StatusItemSpec spec;
  std::string path, menu_path;
  std::string argb;  // the icon as the protocol wants it: ARGB, network byte order
  int icon_size = 0;
  guint registration = 0;
  DbusmenuServer* menu = nullptr;
};

// Main thread only. Items live in std::map nodes, whose addresses stay put for the D-Bus
// callbacks until the item is removed (and unregistered first).
std::map<std::string, MeterItem>& items() {
  static std::map<std::string, MeterItem> map;
  return map;
}
bool unseen_logged = false;

std::string object_name(const std::string& id) {
  std::string out;
  for (char c : id) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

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
  if (n == "Id") return g_variant_new_string(item->spec.id.c_str());
  if (n == "Title") return g_variant_new_string(item->spec.tooltip.c_str());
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
  if (n == "Menu") return g_variant_new_object_path(item->menu_path.c_str());
  if (n == "XAyatanaLabel") return g_variant_new_string(item->spec.title.c_str());
  if (n == "XAyatanaLabelGuide") return g_variant_new_string("");
  if (n == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         item->spec.tooltip.c_str(), "");
  }
  return nullptr;
}

void item_method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer) {
  // The menu is the item: a click opens it through dbusmenu, nothing else happens here.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void emit(MeterItem& item, const char* name, GVariant* params) {
  GDBusConnection* bus = item.impl->tray.bus;
  if (!bus || !item.registration) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(bus, nullptr, item.path.c_str(), "org.kde.StatusNotifierItem", name, params, nullptr);
}

void log_unseen(const std::string& why) {
  if (unseen_logged) return;
  unseen_logged = true;
  log_line(fmt::format("tray: the meters' items are kept but not shown: {}", why));
}

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    log_unseen(fmt::format("the status-notifier watcher did not take them ({})", error ? error->message : "?"));
    g_clear_error(&error);
    return;
  }
  g_variant_unref(reply);
}

void on_menu_activated(DbusmenuMenuitem* entry, guint, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "hk-id"));
  if (id && impl->handlers.on_menu) impl->handlers.on_menu(id);
}

DbusmenuMenuitem* menu_tree(GtkHost::Impl& impl, const std::vector<MenuEntry>& entries) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : entries) {
    DbusmenuMenuitem* node = dbusmenu_menuitem_new();
    if (entry.kind == MenuEntry::Kind::Separator) {
      dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      std::string label;
      for (char c : entry.text) {
        if (c == '_') label += '_';  // no mnemonics: texts show as they are
        label += c;
      }
      dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
      dbusmenu_menuitem_property_set_bool(node, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      if (entry.kind == MenuEntry::Kind::Check) {
        dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(
            node, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      g_object_set_data_full(G_OBJECT(node), "hk-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(node, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_activated), &impl);
    }
    dbusmenu_menuitem_child_append(root, node);
    g_object_unref(node);
  }
  return root;
}

void set_menu(MeterItem& item) {
  if (!item.menu) return;
  DbusmenuMenuitem* root = menu_tree(*item.impl, item.spec.menu);
  dbusmenu_server_set_root(item.menu, root);
  g_object_unref(root);
}

MeterItem* find_item(const std::string& id) {
  auto it = items().find(id);
  return it == items().end() ? nullptr : &it->second;
}

}  // namespace

bool GtkHost::has_status_items() { return true; }

std::expected<void, std::string> GtkHost::create_status_item(const StatusItemSpec& spec) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    if (find_item(spec.id)) return std::unexpected(fmt::format("a menu-bar item {} exists already", spec.id));
    auto icon = png_to_argb(spec.icon_png);
    if (!icon) return std::unexpected(fmt::format("bad icon: {}", icon.error()));
    MeterItem& item = items()[spec.id];
    item.impl = impl_.get();
    item.spec = spec;
    item.argb = std::move(icon->first);
    item.icon_size = icon->second;
    item.path = "/org/harborkit/meters/" + object_name(spec.id);
    item.menu_path = item.path + "/menu";
    item.menu = dbusmenu_server_new(item.menu_path.c_str());
    set_menu(item);
    GDBusConnection* bus = impl_->tray.bus;
    if (!bus) {
      log_unseen("there is no session bus");
      return {};
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kMeterItemXml, nullptr);
    static const GDBusInterfaceVTable vtable{item_method, item_property, nullptr, {}};
    GError* error = nullptr;
    item.registration =
        g_dbus_connection_register_object(bus, item.path.c_str(), node->interfaces[0], &vtable, &item, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!item.registration) {
      std::string why = error ? error->message : "no reason given";
      g_clear_error(&error);
      g_object_unref(item.menu);
      items().erase(spec.id);
      return std::unexpected(fmt::format("could not export the item ({})", why));
    }
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", item.path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           on_registered, nullptr);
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
    // Unregistering the object makes the watcher drop the item, as when a program ends.
    if (item->registration) g_dbus_connection_unregister_object(impl_->tray.bus, item->registration);
    if (item->menu) g_object_unref(item->menu);
    items().erase(id);
    return true;
  });
}

bool GtkHost::set_status_item_title(const std::string& id, const std::string& title) {
  return impl_->on_main([&] {
    MeterItem* item = find_item(id);
    if (!item) return false;
    if (item->spec.title == title) return true;
    item->spec.title = title;
    emit(*item, "XAyatanaNewLabel", g_variant_new("(ss)", title.c_str(), ""));
    emit(*item, "NewTitle", nullptr);
    return true;
  });
}

bool GtkHost::set_status_item_tooltip(const std::string& id, const std::string& tooltip) {
  return impl_->on_main([&] {
    MeterItem* item = find_item(id);
    if (!item) return false;
    if (item->spec.tooltip == tooltip) return true;
    item->spec.tooltip = tooltip;
    emit(*item, "NewToolTip", nullptr);
    return true;
  });
}

std::expected<void, std::string> GtkHost::set_status_item_icon(const std::string& id, const std::string& icon_png) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    MeterItem* item = find_item(id);
    if (!item) return std::unexpected(fmt::format("there is no menu-bar item {}", id));
    auto icon = png_to_argb(icon_png);
    if (!icon) return std::unexpected(icon.error());
    item->spec.icon_png = icon_png;
    item->argb = std::move(icon->first);
    item->icon_size = icon->second;
    emit(*item, "NewIcon", nullptr);
    return {};
  });
}

std::expected<void, std::string> GtkHost::set_status_item_menu(const std::string& id,
                                                               const std::vector<MenuEntry>& menu) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    MeterItem* item = find_item(id);
    if (!item) return std::unexpected(fmt::format("there is no menu-bar item {}", id));
    item->spec.menu = menu;
    set_menu(*item);
    return {};
  });
}

}  // namespace hk
