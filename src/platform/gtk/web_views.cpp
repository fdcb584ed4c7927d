// The web views: the app:// and asset:// schemes, the bridge, navigation rules and scripts.
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/embedded_files.h"
#include "platform/gtk/bridge_rules.h"
#include "platform/gtk/gtk_host_impl.h"

namespace hk {
namespace {

constexpr std::string_view kPlaceholder =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Harborkit Voza</title></head>"
    "<body style=\"background:#111827;color:#e5e7eb;font-family:sans-serif\"><h1>Harborkit Voza</h1>"
    "<p>The interface has not been built. Run scripts/run to build it.</p></body></html>";

struct ViewRef {
  GtkHost::Impl* impl;
  std::string label;
};

void delete_view_ref(gpointer data, GClosure*) { delete static_cast<ViewRef*>(data); }

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The data must outlive the response: it is embedded (static) or handed over in a GBytes.
void finish_with(WebKitURISchemeRequest* request, GBytes* body, std::string_view type, bool page_headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  std::string bare(type.substr(0, type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, bare.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (page_headers) {
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(content_security_policy()).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (url_origin(uri) != kAppOrigin) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "Unknown host.");
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto file = find_embedded(path)) {
    std::string_view plain = plain_bytes(*file);
    GBytes* body = g_bytes_new_static(plain.data(), plain.size());
    finish_with(request, body, mime_type(file->path), true);
    g_bytes_unref(body);
    return;
  }
  if (embedded_files().empty() && (path.empty() || path == "/" || path == "/index.html")) {
    GBytes* body = g_bytes_new_static(kPlaceholder.data(), kPlaceholder.size());
    finish_with(request, body, "text/html; charset=utf-8", true);
    g_bytes_unref(body);
    return;
  }
  finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found.");
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  // Local files are for the pages of our interface only, never for a remote page.
  WebKitWebView* asking = webkit_uri_scheme_request_get_web_view(request);
  bool ours = false;
  for (const auto& [label, window] : impl->windows) {
    if (window.view != asking) continue;
    const char* page = webkit_web_view_get_uri(asking);
    ours = may_call(label, page ? page : "");
  }
  if (!ours) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "This file is not shared with the page.");
  auto path = asset_path_from_url(webkit_uri_scheme_request_get_uri(request));
  auto admitted = path ? impl->assets.admit(*path) : std::nullopt;
  if (!admitted) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "This file is not shared with the page.");
  auto content = read_file(*admitted);
  if (!content) return finish_error(request, G_IO_ERROR_NOT_FOUND, "The file could not be read.");
  auto* owned = new std::string(std::move(*content));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  finish_with(request, body, mime_type(admitted->string()), false);
  g_bytes_unref(body);
}

void answer(WebKitWebView* view, const Json& id, bool ok, const Json& value) {
  run_script(view, reply_script(id, ok, value));
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* ref = static_cast<ViewRef*>(data);
  GtkHost::Impl* impl = ref->impl;
  HostWindow* window = impl->find(ref->label);
  if (!window) return;
  Json message;
  if (char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0)) {
    message = parse_json(text).value_or(Json());
    g_free(text);
  }
  Json id = message_id(message);
  const char* page = webkit_web_view_get_uri(window->view);
  std::string page_url = page ? page : "";
  if (!may_call(ref->label, page_url)) {
    log_throttled("bridge", fmt::format("refused a call from {} showing {}", ref->label,
                                        url_origin(page_url).empty() ? "a page without origin" : url_origin(page_url)));
    if (!id.is_null()) answer(window->view, id, false, "This page may not call Harborkit Voza.");
    return;
  }
  auto read = read_bridge_message(message);
  if (!read) {
    log_throttled("bridge", read.error());
    if (!id.is_null()) answer(window->view, id, false, "The page sent a message Harborkit Voza does not understand.");
    return;
  }
  if (read->is_emit) {
    impl->self->emit_to(read->to, read->event, read->payload);
    answer(window->view, read->id, true, nullptr);
    return;
  }
  GtkHost* host = impl->self;
  impl->invoke(std::move(read->cmd), std::move(read->args), ref->label,
               [host, impl, label = ref->label, id = read->id](CommandResult outcome) {
                 std::string script =
                     outcome ? reply_script(id, true, *outcome) : reply_script(id, false, outcome.error());
                 host->post_main([impl, label, script = std::move(script)] {
                   if (HostWindow* w = impl->find(label)) run_script(w->view, script);
                 });
               });
}
G_GNUC_END_IGNORE_DEPRECATIONS

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* ref = static_cast<ViewRef*>(data);
  HostWindow* window = ref->impl->find(ref->label);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    std::string origin = url_origin(url);
    if ((window && !origin.empty() && origin == window->home_origin) || url == "about:blank" || url == "about:srcdoc") {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A remote window (the Claude sign-in) is a small browser of its own: its sign-in may pass
    // through other web origins. It has no bridge, so nothing it shows can call in.
    if (window && !is_interface_label(ref->label) &&
        (origin.starts_with("https://") || origin.starts_with("http://"))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // Other origins and new windows of the interface belong to the system browser.
  webkit_policy_decision_ignore(decision);
  if (gesture || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) open_outside(url);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // window.open: the address goes to the system browser; no new web view is made.
  open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

// The page's alert and confirm show native message dialogs; prompts keep WebKit's own.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  GtkHost* host = static_cast<ViewRef*>(data)->impl->self;
  std::string message = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      host->alert(message, "");
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, host->confirm(message, ""));
      return TRUE;
    default:
      return FALSE;
  }
}

// Whether the machine has a GPU render node (/dev/dri/renderD*); without one, GL is software.
bool has_render_node() {
  static const bool found = [] {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool any = false;
    while (const char* name = g_dir_read_name(dir)) any = any || g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
    return any;
  }();
  return found;
}

gboolean on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* ref = static_cast<ViewRef*>(data);
  log_line(fmt::format("the page of {} stopped ({}); loading it again", ref->label,
                       reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory"));
  webkit_web_view_reload(view);
  return TRUE;
}

struct ScriptDone {
  std::function<void(std::expected<std::string, std::string>)> done;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::string text = error ? error->message : "the script failed";
    g_clear_error(&error);
    if (done->done) done->done(std::unexpected(text));
    return;
  }
  std::string json = "null";
  if (!jsc_value_is_undefined(value)) {
    if (char* text = jsc_value_to_json(value, 0)) {
      json = text;
      g_free(text);
    }
  }
  g_object_unref(value);
  if (done->done) done->done(json);
}

struct SnapshotDone {
  std::string path;
  std::function<void(std::expected<void, std::string>)> done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotDone> job(static_cast<SnapshotDone*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string text = error ? error->message : "no picture";
    g_clear_error(&error);
    job->done(std::unexpected(text));
    return;
  }
  cairo_status_t status = cairo_surface_write_to_png(surface, job->path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return job->done(std::unexpected(cairo_status_to_string(status)));
  job->done({});
}

}  // namespace

void open_outside(const std::string& url) {
  std::string scheme = ascii_lower(url.substr(0, url.find(':')));
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    log_line(fmt::format("could not open a link in the browser: {}", error ? error->message : "no reason given"));
    g_clear_error(&error);
  }
}

void setup_web_context(GtkHost::Impl& impl) {
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + std::string(kAppIdentifier) + "/webkit";
  std::string cache = (cache_dir() ? cache_dir()->string() : std::string(g_get_user_cache_dir())) + "/webkit";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  // One data manager is one network process: the remote views' context (usage_views.cpp) is
  // made on this same manager, so the Claude sign-in keeps its cookies in its own 0700 folder
  // without a second network process. Our own pages keep no cookies (they come from app://).
  // The sites the remote views show keep their storage beside the interface's: private too.
  std::filesystem::path remote = cache_dir().value_or(private_runtime_dir()) / "claude-web";
  std::error_code ec;
  for (const std::filesystem::path& folder : {std::filesystem::path(data_dir), remote}) {
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
  }
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (remote / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // WebKit's own limit is sized for a browser (a share of the machine's memory), so a web process
  // that once read a long history keeps the memory it freed. With a limit fit for the interface
  // it gives the memory back when it passes half of it (checked every 30 s, WebKit's default);
  // an interface with a short history stays far below and is never touched.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 400);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
  impl.web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                     "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(impl.web_context, "app", serve_app, &impl, nullptr);
  webkit_web_context_register_uri_scheme(impl.web_context, "asset", serve_asset, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
}

WebKitWebView* make_web_view(GtkHost::Impl& impl, HostWindow& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, nullptr);
  // The windows of the interface share one web process, the one the first of them started: a
  // web process of its own for the popover and for the launcher would each hold another copy
  // of the engine and of the interface's script. Each view keeps its own content manager (its
  // bridge knows which window calls) and its own settings.
  WebKitWebView* related = nullptr;
  if (is_interface_label(window.definition.label)) {
    for (const auto& [label, other] : impl.windows) {
      if (label != window.definition.label && other.view && is_interface_label(label)) related = other.view;
    }
  }
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", content, "settings", settings, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context,
                                                      "user-content-manager", content, "settings", settings, nullptr));
  // Only the windows of the interface get the bridge; pages of other windows cannot call at all.
  if (is_interface_label(window.definition.label)) {
    g_signal_connect_data(content, "script-message-received::harborkit", G_CALLBACK(on_script_message),
                          new ViewRef{&impl, window.definition.label}, delete_view_ref, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(content, "harborkit");
  }
  // A see-through panel drawn by WebKit's accelerated compositor stays an unpainted grey area
  // on X11 (with or without a compositing manager), and typing changes nothing on screen;
  // drawn without it, the page shows and its clear corners let the desktop through. The
  // opaque canvas keeps WebKit's default.
  // Without a GPU render node GL is drawn by the CPU: there the accelerated compositor costs
  // the canvas's web process about three times the memory, and more time at idle, than
  // drawing without it.
  if (window.definition.transparent || !has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), new ViewRef{&impl, window.definition.label},
                        delete_view_ref, GConnectFlags{});
  g_signal_connect_data(view, "create", G_CALLBACK(on_create), new ViewRef{&impl, window.definition.label}, delete_view_ref,
                        GConnectFlags{});
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), new ViewRef{&impl, window.definition.label},
                        delete_view_ref, GConnectFlags{});
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_gone),
                        new ViewRef{&impl, window.definition.label}, delete_view_ref, GConnectFlags{});
  return view;
}

void run_script(WebKitWebView* view, const std::string& script) {
  if (!view) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkHost::evaluate_script(const std::string& label, const std::string& script,
                              std::function<void(std::expected<std::string, std::string>)> done) {
  post_main([this, label, script, done = std::move(done)]() mutable {
    HostWindow* w = impl_->find(label);
    if (!w) return done(std::unexpected("There is no window " + label + "."));
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_script_done, new ScriptDone{std::move(done)});
  });
}

void GtkHost::save_snapshot(const std::string& label, const std::string& path,
                            std::function<void(std::expected<void, std::string>)> done) {
  post_main([this, label, path, done = std::move(done)]() mutable {
    HostWindow* w = impl_->find(label);
    if (!w) return done(std::unexpected("There is no window " + label + "."));
    webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_snapshot, new SnapshotDone{path, std::move(done)});
  });
}

bool GtkHost::load_html(const std::string& label, const std::string& html, const std::string& base_url) {
  return impl_->on_main([&] {
    HostWindow* w = impl_->find(label);
    if (!w) return false;
    w->home_origin = url_origin(base_url);
    webkit_web_view_load_html(w->view, html.c_str(), base_url.c_str());
    return true;
  });
}

}  // namespace hk
