/*
 * Starts the host, keeps its main loop running and carries calls onto the main thread, with the
 * state held in one Impl. The expected order is open_display, claim_instance, then run, which
 * blocks until exit stops the loop. Events are written as script text on the calling thread and
 * then posted, while the handler and tray calls go through on_main. The destructor undoes what
 * claim_instance and run set up.
 */
#include "platform/gtk/gtk_host.h"

#include <fmt/format.h>
#include <libnotify/notify.h>

#include "core/log.h"
#include "core/paths.h"
#include "platform/gtk/bridge_rules.h"
#include "platform/gtk/gtk_host_impl.h"
#include "platform/single_instance.h"

namespace hk {
namespace {

// Carries a callable through GLib's untyped data pointer; post_main allocates one for each call.
struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->fn();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the idle source is destroyed, so the captured values are freed even if fn
// never ran.
void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

void on_activate(GApplication*, gpointer data) {
  // Only a second launch activates us: this copy never activates itself.
  auto* impl = static_cast<GtkHost::Impl*>(data);
  log_line("a second launch asked for the main window");
  if (impl->handlers.on_second_instance) impl->handlers.on_second_instance();
}

// The system's network monitor reports every change of route or link; the core hears only
// that a network is there, and decides itself whether that is news.
void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  if (available && impl->handlers.on_network_available) impl->handlers.on_network_available();
}

}  // namespace

GtkHost::GtkHost(InvokeFn invoke) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->invoke = std::move(invoke);
  // Set here for calls made before run(), which records its own thread again.
  impl_->main_thread = std::this_thread::get_id();
  // Note images live below the configuration folder; previews are admitted one by one.
  if (auto dir = config_dir()) impl_->assets.allow_folder(*dir / "notes");
}

GtkHost::~GtkHost() {
  // Raised before anything is torn down, so code that runs during the steps below can already see
  // it.
  impl_->shutting_down = true;
  if (impl_->focus_check) g_source_remove(impl_->focus_check);
  if (impl_->focus_retry) g_source_remove(impl_->focus_retry);
  impl_->focus_check = impl_->focus_retry = 0;
  // The monitor outlives us; it must not call into a host that is gone.
  if (impl_->loop) g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), impl_.get());
  stop_tray(*impl_);
  for (auto it = impl_->windows.begin(); it != impl_->windows.end();) {
    GtkWidget* w = it->second.window;
    ++it;  // destroying erases the entry
    gtk_widget_destroy(w);
  }
  // Each of these is null or false if its start-up step did not happen, for example when run() was
  // never called.
  if (impl_->web_context) g_object_unref(impl_->web_context);
  if (impl_->app) g_object_unref(impl_->app);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
  if (impl_->notify_ready) notify_uninit();
}

// gtk_init_check reports a missing display, where gtk_init would end the process.
bool GtkHost::open_display() { return gtk_init_check(nullptr, nullptr); }

GtkHost::Start GtkHost::claim_instance() {
  impl_->app = g_application_new(std::string(kAppIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(impl_->app, "activate", G_CALLBACK(on_activate), impl_.get());
  GError* error = nullptr;
  if (!g_application_register(impl_->app, nullptr, &error)) {
    log_line(fmt::format("single instance: the session bus did not answer ({}); using the runtime socket instead",
                         error ? error->message : "no reason given"));
    g_clear_error(&error);
    // Sets app to null as well, so the destructor does not release it a second time.
    g_clear_object(&impl_->app);
    auto claim = claim_single_instance(private_runtime_dir() / "harborkit-next.sock", [this] {
      // The handler is posted, so it runs in the main loop whichever thread the socket code calls
      // from.
      post_main([this] {
        if (impl_->handlers.on_second_instance) impl_->handlers.on_second_instance();
      });
      return std::string();
    });
    return claim.role == InstanceRole::Second ? Start::Second : Start::First;
  }
  if (g_application_get_is_remote(impl_->app)) {
    g_application_activate(impl_->app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(impl_->app)) {
      // This process is about to end; without the flush the activation could still be queued and
      // never reach the first copy.
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return Start::Second;
  }
  // A menu-bar application keeps running with every window hidden.
  g_application_hold(impl_->app);
  return Start::First;
}

int GtkHost::run(std::function<void()> ready) {
  impl_->main_thread = std::this_thread::get_id();
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  setup_web_context(*impl_);
  watch_focus(*impl_);
  // The result is kept because notify() refuses without it and the destructor calls notify_uninit
  // only after a successful start.
  impl_->notify_ready = notify_init("Harborkit Voza");
  g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), impl_.get());
  start_tray(*impl_);
  // Posted instead of called, so ready runs inside the loop, after all the setup above.
  if (ready) post_main(std::move(ready));
  g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

void GtkHost::set_handlers(HostHandlers handlers) {
  // The lambda uses the parameter by reference, so on_main must have finished with it before this
  // method returns.
  impl_->on_main([&] { impl_->handlers = std::move(handlers); });
}

void GtkHost::post_main(std::function<void()> fn) {
  // Callable from any thread. Default priority puts posts ahead of GTK's redraws, and GLib runs
  // sources of equal priority in the order they were added, so events keep their order.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
}

// The payload is turned into text before posting, so it need not outlive the call. The window is
// looked up only when the post runs; one closed by then is skipped.
void GtkHost::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  std::string script = event_script(event, payload);
  post_main([this, label, script = std::move(script)] {
    if (HostWindow* w = impl_->find(label); w && is_interface_label(label)) run_script(w->view, script);
  });
}

void GtkHost::emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  std::string script = event_script_json(event, payload_json);
  post_main([this, label, script = std::move(script)] {
    if (HostWindow* w = impl_->find(label); w && is_interface_label(label)) run_script(w->view, script);
  });
}

void GtkHost::emit_all(const std::string& event, const Json& payload) {
  std::string script = event_script(event, payload);
  post_main([this, script = std::move(script)] {
    // Visits the windows that exist when the post runs, not those that existed at the call.
    for (auto& [label, w] : impl_->windows) {
      if (is_interface_label(label)) run_script(w.view, script);
    }
  });
}

std::expected<void, std::string> GtkHost::set_tray_menu(const std::vector<MenuEntry>& menu) {
  return impl_->on_main([&] { return tray_set_menu(*impl_, menu); });
}

void GtkHost::set_tray_title(const std::string& title) {
  impl_->on_main([&] { tray_set_title(*impl_, title); });
}

void GtkHost::set_tray_tooltip(const std::string& tooltip) {
  impl_->on_main([&] { tray_set_tooltip(*impl_, tooltip); });
}

std::optional<Rect> GtkHost::tray_rect() {
  return impl_->on_main([&]() -> std::optional<Rect> {
    // Only a GtkStatusIcon can tell where it sits; with any other tray kind the caller gets no
    // rectangle.
    if (impl_->tray.status_icon) {
      GdkRectangle area;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gboolean known = gtk_status_icon_get_geometry(impl_->tray.status_icon, nullptr, &area, nullptr);
      G_GNUC_END_IGNORE_DEPRECATIONS
      if (known) {
        return Rect{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                    static_cast<double>(area.height)};
      }
    }
    return std::nullopt;
  });
}

std::string GtkHost::tray_kind() const {
  return impl_->on_main([&] { return impl_->tray.kind; });
}

void GtkHost::allow_asset(const std::filesystem::path& path) { impl_->assets.allow_file(path); }

void GtkHost::exit(int code) {
  post_main([this, code] {
    // The code is stored before the loop quits, because run() returns it as soon as the loop ends.
    impl_->exit_code = code;
    if (impl_->loop) g_main_loop_quit(impl_->loop);
  });
}

}  // namespace hk
