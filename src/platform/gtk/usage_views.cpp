// Remote web views: the hidden Claude usage page, the sign-in window and its pop-ups.
//
// They share one web context of their own, apart from the interface's (which serves app://
// and asset:// and carries the bridge) but on the interface's data manager, so one network
// process serves every view: the cookies live on disk in a 0700 folder of the cache folder,
// so a sign-in survives a restart, and every check reuses the same web process instead of
// growing a new one. No remote view gets a script-message handler, so no remote page can
// call our commands. A title reaches the core only while the view's page is on the origin the
// core trusts for it.
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/gtk/gtk_host_impl.h"
#include "platform/gtk/popup_placement.h"

namespace hk {
namespace {

struct RemoteView {
  RemoteViewSpec setup;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Main thread only: the open remote views by label, and the shared context.
std::map<std::string, RemoteView>& views() {
  static std::map<std::string, RemoteView> map;
  return map;
}
WebKitWebContext* remote_context = nullptr;

std::string origin_of_uri(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string origin;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && !g_uri_get_userinfo(parsed)) {
    origin = ascii_lower(scheme) + "://" + ascii_lower(host);
    int port = g_uri_get_port(parsed);
    if (port > 0) origin += fmt::format(":{}", port);
  }
  g_uri_unref(parsed);
  return origin;
}

// The remote views' own context (no app:// or asset:// scheme, no bridge) on the interface's
// data manager, whose cookie jar is the sign-in's (setup_web_context): one network process
// serves both.
WebKitWebContext* context(GtkHost::Impl& impl) {
  if (remote_context) return remote_context;
  remote_context =
      webkit_web_context_new_with_website_data_manager(webkit_web_context_get_website_data_manager(impl.web_context));
  return remote_context;
}

struct Ref {
  GtkHost::Impl* impl;
  std::string label;
};
void delete_ref(gpointer data, GClosure*) { delete static_cast<Ref*>(data); }

RemoteView* find_view(const std::string& label) {
  auto it = views().find(label);
  return it == views().end() ? nullptr : &it->second;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* ref = static_cast<Ref*>(data);
  RemoteView* v = find_view(ref->label);
  if (!v || !v->setup.on_loaded) return;
  const char* uri = webkit_web_view_get_uri(view);
  auto loaded = v->setup.on_loaded;  // the handler may close the view
  loaded(uri ? uri : "");
}

// True for a failure to reach the site at all: no name, no route, no connection, no answer in
// time. A refused or cancelled load is not one.
bool network_failure(const GError* error) {
  if (!error) return false;
  if (error->domain == G_RESOLVER_ERROR) return true;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_HOST_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return error->domain == WEBKIT_NETWORK_ERROR &&
         (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT || error->code == WEBKIT_NETWORK_ERROR_FAILED);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  // A load the user or we cut short (a new address, a closing window) is no failure.
  if (error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return FALSE;
  auto* ref = static_cast<Ref*>(data);
  RemoteView* v = find_view(ref->label);
  if (!v) return FALSE;
  std::string uri = failing_uri ? failing_uri : "";
  bool network = network_failure(error);
  log_line(fmt::format("window: {} could not load {}: {}", ref->label, origin_of_uri(failing_uri),
                       error && error->message ? error->message : "unknown error"));
  std::string page = v->setup.offline_page;
  if (auto failed = v->setup.on_load_failed) failed(uri, network);  // the handler may close the view
  if (page.empty() || uri.starts_with("about:") || !find_view(ref->label)) return FALSE;
  // Our own page, without a base address: it has no origin the title handler trusts, and its
  // Retry is a plain link back to the sign-in address.
  webkit_web_view_load_html(view, page.c_str(), nullptr);
  return TRUE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* ref = static_cast<Ref*>(data);
  RemoteView* v = find_view(ref->label);
  if (!v || !v->setup.on_title) return;
  // Only the trusted site speaks through the title: another page the view was sent to cannot.
  if (v->setup.trusted_origin.empty() || origin_of_uri(webkit_web_view_get_uri(view)) != v->setup.trusted_origin) return;
  const char* title = webkit_web_view_get_title(view);
  auto handler = v->setup.on_title;
  handler(title ? title : "");
}

WebKitWebView* new_view(GtkHost::Impl& impl, WebKitWebView* related, const std::string& user_agent) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "user-agent", user_agent.c_str(), nullptr);
  WebKitWebView* view;
  if (related) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings, nullptr));
  } else {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(impl), "user-content-manager",
                                        content, "settings", settings, nullptr));
    g_object_unref(content);
  }
  g_object_unref(settings);
  return view;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* ref = static_cast<Ref*>(data);
  auto it = views().find(ref->label);
  if (it == views().end()) return;
  auto destroyed = it->second.setup.on_destroyed;
  views().erase(it);
  if (destroyed) destroyed();
  if (ref->impl->handlers.on_window) ref->impl->handlers.on_window(ref->label, WindowEvent::Destroyed);
}

GtkWidget* wrap_in_window(GtkHost::Impl& impl, WebKitWebView* view, const std::string& label, const std::string& title,
                          double width, double height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(width), static_cast<int>(height));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroyed), new Ref{&impl, label}, delete_ref,
                        GConnectFlags{});
  return window;
}

void remember(GtkHost::Impl& impl, RemoteViewSpec setup, GtkWidget* window, WebKitWebView* view);

// The work area of the monitor the pop-up opens on: the one holding the asked position when
// the page gave one, else the opener's, else the primary.
ScreenBox work_area_for(const ScreenBox& asked, const std::string& opener_label) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = nullptr;
  if (asked.x != 0 || asked.y != 0) monitor = gdk_display_get_monitor_at_point(display, asked.x, asked.y);
  if (RemoteView* opener = find_view(opener_label); !monitor && opener) {
    if (GdkWindow* window = gtk_widget_get_window(opener->window)) monitor = gdk_display_get_monitor_at_window(display, window);
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return {};
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  return ScreenBox{work.x, work.y, work.width, work.height};
}

// The page's wished size and position are known only now (window.open's features): the
// pop-up takes them within the bounds of place_popup before it is shown.
void on_popup_ready(WebKitWebView* view, gpointer data) {
  auto* ref = static_cast<Ref*>(data);
  GdkRectangle geometry{};
  if (WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view)) {
    webkit_window_properties_get_geometry(properties, &geometry);
  }
  ScreenBox asked{geometry.x, geometry.y, geometry.width, geometry.height};
  PopupPlacement placement = place_popup(asked, work_area_for(asked, ref->label));
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  gtk_window_set_default_size(window, placement.width, placement.height);
  gtk_window_resize(window, placement.width, placement.height);
  if (placement.position) gtk_window_move(window, placement.position->x, placement.position->y);
  gtk_widget_show_all(GTK_WIDGET(window));
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* ref = static_cast<Ref*>(data);
  RemoteView* opener = find_view(ref->label);
  if (!opener || !opener->setup.on_popup) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto answer = opener->setup.on_popup(PopupRequest{uri ? uri : ""});
  if (!answer) return nullptr;
  WebKitWebView* popup = new_view(*ref->impl, view, opener->setup.user_agent);
  GtkWidget* window =
      wrap_in_window(*ref->impl, popup, answer->label, answer->title, kPopupDefaultWidth, kPopupDefaultHeight);
  g_signal_connect_data(popup, "ready-to-show", G_CALLBACK(on_popup_ready), new Ref{ref->impl, ref->label}, delete_ref,
                        GConnectFlags{});
  RemoteViewSpec setup;
  setup.label = answer->label;
  setup.title = answer->title;
  setup.user_agent = opener->setup.user_agent;
  setup.visible = true;
  remember(*ref->impl, std::move(setup), window, popup);
  return GTK_WIDGET(popup);
}

void remember(GtkHost::Impl& impl, RemoteViewSpec setup, GtkWidget* window, WebKitWebView* view) {
  std::string label = setup.label;
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new Ref{&impl, label}, delete_ref,
                        GConnectFlags{});
  g_signal_connect_data(view, "load-failed", G_CALLBACK(on_load_failed), new Ref{&impl, label}, delete_ref,
                        GConnectFlags{});
  g_signal_connect_data(view, "notify::title", G_CALLBACK(on_title), new Ref{&impl, label}, delete_ref,
                        GConnectFlags{});
  g_signal_connect_data(view, "create", G_CALLBACK(on_create), new Ref{&impl, label}, delete_ref, GConnectFlags{});
  views()[label] = RemoteView{std::move(setup), window, view};
}

}  // namespace

bool GtkHost::has_web_views() { return true; }

std::expected<void, std::string> GtkHost::create_remote_view(const RemoteViewSpec& setup) {
  return impl_->on_main([&]() -> std::expected<void, std::string> {
    if (find_view(setup.label)) return std::unexpected(fmt::format("a window {} is open already", setup.label));
    WebKitWebView* view = new_view(*impl_, nullptr, setup.user_agent);
    if (!view) return std::unexpected(std::string("WebKit could not make a web view"));
    if (!setup.start_script.empty()) {
      WebKitUserScript* script = webkit_user_script_new(setup.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
      webkit_user_script_unref(script);
    }
    GtkWidget* window = wrap_in_window(*impl_, view, setup.label, setup.title, setup.width, setup.height);
    remember(*impl_, setup, window, view);
    webkit_web_view_load_uri(view, setup.url.c_str());
    if (setup.visible) {
      gtk_widget_show_all(window);
    } else {
      // Never shown: realised off screen so that the page runs as in any window.
      gtk_widget_realize(window);
    }
    return {};
  });
}

bool GtkHost::evaluate_script(const std::string& label, const std::string& script) {
  return impl_->on_main([&] {
    RemoteView* v = find_view(label);
    if (!v) return false;
    run_script(v->view, script);
    return true;
  });
}

bool GtkHost::present_remote_view(const std::string& label) {
  return impl_->on_main([&] {
    RemoteView* v = find_view(label);
    if (!v) return false;
    gtk_widget_show_all(v->window);
    gtk_window_present(GTK_WINDOW(v->window));
    return true;
  });
}

bool GtkHost::close_remote_view(const std::string& label) {
  return impl_->on_main([&] {
    RemoteView* v = find_view(label);
    if (!v) return false;
    gtk_window_close(GTK_WINDOW(v->window));
    return true;
  });
}

bool GtkHost::destroy_remote_view(const std::string& label) {
  return impl_->on_main([&] {
    RemoteView* v = find_view(label);
    if (!v) return false;
    gtk_widget_destroy(v->window);  // the destroy handler forgets it
    return true;
  });
}

}  // namespace hk
