// tray_host.cpp: a stand-in for a desktop panel's tray, for the desktop test.
//
// A panel that shows status-notifier items owns a "org.kde.StatusNotifierHost-<pid>" name and
// tells the watcher so (RegisterStatusNotifierHost); items learn from the watcher whether any
// host will show them. This program does just that and nothing else, and stays until it is
// signalled (SIGTERM or SIGINT), when it leaves the bus and the watcher forgets it. It prints
// "registered" once the watcher has taken it, so the test can wait on that line.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

gboolean on_quit_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "tray_host: no session bus: %s\n", error ? error->message : "?");
    return 1;
  }
  std::string name = "org.kde.StatusNotifierHost-" + std::to_string(static_cast<long>(getpid()));
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (!owned) {
    std::fprintf(stderr, "tray_host: could not own %s: %s\n", name.c_str(), error ? error->message : "?");
    return 1;
  }
  g_variant_unref(owned);
  // The watcher may be starting too: ask until it answers (about 10 s at most).
  GVariant* reply = nullptr;
  for (int attempt = 0; attempt < 100 && !reply; ++attempt) {
    g_clear_error(&error);
    reply = g_dbus_connection_call_sync(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                        "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierHost",
                                        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                        nullptr, &error);
    if (!reply) g_usleep(100 * 1000);
  }
  if (!reply) {
    std::fprintf(stderr, "tray_host: the watcher did not take the host: %s\n", error ? error->message : "?");
    return 1;
  }
  g_variant_unref(reply);
  std::printf("registered\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_quit_signal, loop);
  g_unix_signal_add(SIGINT, on_quit_signal, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_object_unref(bus);
  return 0;
}
