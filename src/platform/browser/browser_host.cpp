/*
 * Serves the interface to browser tabs from a loopback HTTP server and stands in for the desktop
 * host with what a page can offer, or with a sentence saying why not. For each request, admit
 * checks origin, token and method, then handle or open_channel answers: commands go to the invoke
 * function, events to the page channels. Work for the main thread is queued by post_main and
 * drained by run() until exit() sets a code. listen() has to succeed before address() gives
 * anything, and on destruction the server stops before the page channels close.
 */
#include "platform/browser/browser_host.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "platform/secret_service.h"
#include "platform/browser/http_server.h"
#include "platform/browser/page_channels.h"
#include "platform/browser/request_rules.h"
#include "platform/embedded_files.h"

namespace hk {
namespace {

constexpr std::string_view kPlaceholder =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Harborkit Voza</title></head>"
    "<body><h1>Harborkit Voza</h1><p>The interface has not been built. Run scripts/run to build it.</p></body></html>";

// A call's body may carry a pasted picture as a data URL; nothing else comes near this.
constexpr std::uint64_t kCallBody = 48u << 20;
// Pictures bigger than this are not served to the page.
constexpr std::uint64_t kPictureBytes = 32 << 20;

// A clause without a full stop: the callers append ", so it cannot ..." to make a whole sentence.
constexpr std::string_view kNoDesktop = "Harborkit Voza is running in a browser here, without a desktop";

std::string limit_text(rlim_t limit) { return limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit); }

// Open connections are capped below the open-file limit, so a crowd of idle sockets makes
// room among themselves instead of leaving the process without descriptors for its own files.
ServerLimits serving_limits() {
  // The limit is read once, while the host is constructed, so raise_open_file_limit has to run
  // earlier to have an effect on the cap. If the limit cannot be read, the default of ServerLimits
  // stands.
  ServerLimits limits;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    limits.connections = connection_cap(files.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max()
                                                                        : static_cast<std::uint64_t>(files.rlim_cur));
  }
  log_line(fmt::format("browser host: up to {} connections are kept open at once", limits.connections));
  return limits;
}

HttpResponse refused(std::string sentence) { return HttpResponse::text(403, std::move(sentence)); }

// Has the same shape as the answer to a failed command, so the page reads one kind of error; only
// the status differs, as a command that ran and failed is answered with 200.
HttpResponse call_failure(int status, const std::string& sentence) {
  return HttpResponse::json(status, to_compact(Json{{"ok", false}, {"error", sentence}}));
}

// Reads a regular file of at most kPictureBytes; the path was resolved by the asset scope,
// and a file swapped for a FIFO or a link since then is refused rather than waited on.
std::expected<std::string, int> read_picture(const std::filesystem::path& path) {
  // The error is an HTTP status. Every failure but an oversized file becomes 404, so the page does
  // not learn whether the file is missing or unreadable.
  auto data = read_regular_file(path, kPictureBytes, LinkRule::Refuse);
  if (!data) return std::unexpected(data.error().kind == FileError::Kind::TooLarge ? 413 : 404);
  return std::move(*data);
}

}  // namespace

// The routes and the state behind them. Members are initialised in the order they are declared and
// destroyed in reverse, and both the constructor and the shutdown depend on that order.
struct BrowserHost::Impl : HttpRoutes {
  BrowserHost& host;
  InvokeFn invoke;
  // Made once per host object, so an address printed by an earlier run stops working.
  std::string token = random_token();
  std::atomic<int> port{0};  // set once listening; I/O threads read it

  std::mutex main_mutex;  // guards jobs and exit_code
  std::condition_variable main_ready;
  std::deque<std::function<void()>> jobs;
  std::optional<int> exit_code;

  // The pages go before the server: the server's channels call into them until it stops.
  PageChannels pages;
  HttpServer server;

  // The invoke inside the hooks is the member, already filled from fn because it is declared
  // before pages. Declared after pages, it would be copied before it was set.
  Impl(BrowserHost& h, InvokeFn fn)
      : host(h),
        invoke(std::move(fn)),
        pages(PageChannels::Hooks{invoke, [this](const std::string& label) { visibility_changed(label); }}),
        server(*this, serving_limits()) {}

  // ~BrowserHost has already stopped the server when this runs, so stop() has to accept a second
  // call. Here it still happens before any member is destroyed.
  ~Impl() override { server.stop(); }

  // A tab of a window was shown, hidden, opened or closed: the shell hears it as the window
  // being shown or hidden.
  void visibility_changed(const std::string& label) {
    // The state is read on the calling thread and carried into the job, so each change reports
    // what held when it happened. The handlers are looked up only when the job runs on the main
    // thread.
    bool shown = pages.visible(label);
    host.post_main([this, label, shown] {
      const auto& handlers = host.handlers();
      if (handlers.on_window) handlers.on_window(label, shown ? WindowEvent::Shown : WindowEvent::Hidden);
    });
  }

  // Takes the token from the header only. The channel and picture routes, whose browser requests
  // cannot set a header, look for it in a second place themselves.
  bool has_token(const HttpRequest& request) const {
    if (auto header = request.header("x-harborkit-token"); header && same_token(*header, token)) return true;
    return false;
  }

  Admission admit(const HttpRequest& request) override {
    // A foreign host name that resolves to the loopback address still arrives with that name in
    // its Host header, so this comes before any route is looked at.
    if (!host_is_ours(request.header("host").value_or(""), port)) {
      return {refused("This server answers only at its own loopback address."), 0, {}};
    }
    if (!origin_is_ours(request.header("origin"), port)) {
      return {refused("Requests from other sites are refused."), 0, {}};
    }
    std::string_view path = target_path(request.target);
    if (path == "/channel") {
      if (!request.upgrade) return {HttpResponse::text(400, "The channel needs a WebSocket connection."), 0, {}};
      // The browser's WebSocket interface cannot set request headers, so a page offers its token
      // as one of the subprotocols instead.
      auto offered = token_from_protocols(request.header("sec-websocket-protocol").value_or(""));
      bool token_ok = has_token(request) || (offered && same_token(*offered, token));
      if (!token_ok) return {refused("This page has no valid token. Open it again from the address Harborkit Voza printed."), 0, {}};
      if (!is_window_label(query_value(request.target, "window").value_or(""))) {
        return {refused("Only the \"main\", \"popover\" and \"launcher\" windows may connect."), 0, {}};
      }
      // A browser that offered subprotocols expects one of them back, and a client that offered
      // none must not be given one. The reply therefore names the channel protocol, not the token,
      // and only when a token was offered this way.
      return {std::nullopt, 0, offered ? std::string(kChannelProtocol) : std::string()};
    }
    // Past this point a request is plain HTTP; only /channel can be upgraded.
    if (request.upgrade) return {HttpResponse::text(404, "Not found."), 0, {}};
    if (path == "/invoke" || path == "/emit") {
      if (request.method != "POST") return {HttpResponse::text(405, "Use POST."), 0, {}};
      if (!has_token(request)) return {refused("The X-Harborkit-Token header is missing or wrong."), 0, {}};
      // These two routes are the only ones that accept a body; the others pass 0.
      return {std::nullopt, kCallBody, {}};
    }
    if (request.method != "GET") return {HttpResponse::text(405, "Use GET."), 0, {}};
    if (path == "/asset") {
      // An image element cannot send a custom header, so the token may also stand in the picture's
      // URL.
      auto param = query_value(request.target, "token");
      if (!has_token(request) && !(param && same_token(*param, token))) {
        return {refused("This picture needs the page's token."), 0, {}};
      }
    }
    // The interface's own files need no token: the page has to load before its script can read the
    // token from the address.
    return {std::nullopt, 0, {}};
  }

  void handle(HttpRequest request, std::function<void(HttpResponse)> reply) override {
    // This view points into request.target and is valid only during this call. Answers that come
    // later, from a command or a picture read, therefore carry their own copies of what they need.
    std::string_view path = target_path(request.target);
    if (path == "/invoke") return handle_invoke(request, std::move(reply));
    if (path == "/emit") return reply(handle_emit(request));
    if (path == "/asset") return handle_asset(request, std::move(reply));
    reply(embedded(request, path));
  }

  std::shared_ptr<ChannelListener> open_channel(const HttpRequest& request, std::shared_ptr<PageSocket> channel) override {
    return pages.open(query_value(request.target, "window").value_or(""), std::move(channel));
  }

  // Answers 400 for a body that cannot be read as a call and 403 for an unknown window. Once the
  // command is started, reply moves into the callback and is used when the result arrives,
  // possibly after this function has returned.
  void handle_invoke(const HttpRequest& request, std::function<void(HttpResponse)> reply) {
    auto body = read_json_body(request.body);
    if (!body) return reply(call_failure(400, body.error()));
    auto call = read_call(*body);
    if (!call) return reply(call_failure(400, call.error()));
    if (!is_window_label(call->window)) {
      return reply(call_failure(403, "Only the \"main\", \"popover\" and \"launcher\" windows may call commands."));
    }
    invoke(std::move(call->cmd), std::move(call->args), std::move(call->window),
           [reply = std::move(reply)](CommandResult result) {
             // Built member by member: an initializer list would copy the value, megabytes of
             // ready text for the big answers.
             Json answer = Json::object();
             answer["ok"] = result.has_value();
             if (result) answer["value"] = std::move(*result);
             else answer["error"] = std::move(result.error());
             reply(HttpResponse::json(200, to_compact(answer)));
           });
  }

  HttpResponse handle_emit(const HttpRequest& request) {
    auto body = read_json_body(request.body);
    if (!body) return call_failure(400, body.error());
    auto event = read_emit(*body);
    if (!event) return call_failure(400, event.error());
    if (!is_window_label(event->window) || !is_window_label(event->to)) {
      return call_failure(403, "Events go only between the \"main\", \"popover\" and \"launcher\" windows.");
    }
    // The number of pages reached is ignored: sending to a window with no open tab still counts as
    // success.
    pages.emit(event->to, event->event, event->payload);
    return HttpResponse::json(200, "{\"ok\":true}");
  }

  // Local pictures the interface may show: note images and admitted previews, as pictures
  // only, sandboxed, never sniffed into something that runs.
  void handle_asset(const HttpRequest& request, std::function<void(HttpResponse)> reply) {
    // Applied to the refusals as well as to the picture. The sandbox policy matters for an SVG
    // opened directly as a document, where it keeps scripts from running.
    auto finish = [](HttpResponse response) {
      response.headers.emplace_back("Content-Security-Policy", "sandbox");
      response.headers.emplace_back("X-Content-Type-Options", "nosniff");
      response.headers.emplace_back("Cache-Control", "no-store");
      return response;
    };
    auto admitted = host.asset_scope().admit(query_value(request.target, "path").value_or(""));
    if (!admitted) return reply(finish(HttpResponse::text(404, "This file is not shared with the page.")));
    // The type comes from the resolved path, so a link named "a.png" that leads to a text file is
    // judged as the text file.
    auto type = picture_type(admitted->string());
    if (!type) return reply(finish(HttpResponse::text(415, "Only pictures are shared with the page.")));
    // The disk read runs on the blocking pool, never on an I/O thread.
    spawn_blocking([path = *admitted, type = std::string(*type), reply = std::move(reply), finish] {
      // Runs some time after admit, so the file may have changed or gone since; read_picture
      // reports that as a status.
      auto data = read_picture(path);
      if (!data) {
        return reply(finish(HttpResponse::text(data.error(), data.error() == 413 ? "This picture is too large to show."
                                                                                 : "This file is not shared with the page.")));
      }
      HttpResponse response;
      response.type = type;
      response.body = std::move(*data);
      reply(finish(std::move(response)));
    });
  }

  // The bodies are handed over as static_body, views of data built into the program, so large
  // scripts are not copied per request. The three headers set first also go out with the 404 and
  // the placeholder.
  HttpResponse embedded(const HttpRequest& request, std::string_view path) {
    HttpResponse response;
    response.headers = {{"Content-Security-Policy", std::string(content_security_policy())},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Referrer-Policy", "no-referrer"}};
    auto file = find_embedded(path);
    if (!file) {
      // The placeholder appears only when nothing at all was embedded. With files present, an
      // unknown path is a plain 404.
      if (embedded_files().empty() && (path == "/" || path == "/index.html")) {
        response.type = "text/html; charset=utf-8";
        response.static_body = kPlaceholder;
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
      }
      response.status = 404;
      response.body = "Not found.";
      return response;
    }
    response.type = std::string(mime_type(file->path));
    response.headers.emplace_back("Cache-Control", std::string(cache_control_for(file->path)));
    // Sent with both forms, because one URL has two bodies: a cache must not give the Brotli bytes
    // to a client that did not ask for them.
    response.headers.emplace_back("Vary", "Accept-Encoding");
    if (accepts_brotli(request.header("accept-encoding").value_or(""))) {
      response.headers.emplace_back("Content-Encoding", "br");
      response.static_body = file->brotli;
    } else {
      response.static_body = plain_bytes(*file);
    }
    return response;
  }
};

// Raises the soft limit to the hard one, which a process may do without privileges: with 1024 and
// 4096 it ends at 4096. Failure is only logged and the old limit stays in force. Call it before
// constructing a BrowserHost, whose connection cap is worked out from the limit.
void raise_open_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
    log_line(fmt::format("could not read the open-file limit: {}", std::strerror(errno)));
    return;
  }
  if (files.rlim_cur == files.rlim_max) {
    log_line(fmt::format("the open-file limit is {}", limit_text(files.rlim_cur)));
    return;
  }
  const rlim_t before = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
    log_line(fmt::format("could not raise the open-file limit from {} to {}: {}", limit_text(before),
                         limit_text(files.rlim_max), std::strerror(errno)));
    return;
  }
  log_line(fmt::format("the open-file limit was raised from {} to {}", limit_text(before), limit_text(files.rlim_max)));
}

// Impl receives a host that is still being constructed, so it may only keep the reference. The
// notes folder is allowed before listen() can let a request in, and it need not exist yet. Without
// a config folder no notes folder is allowed.
BrowserHost::BrowserHost(InvokeFn invoke) : impl_(std::make_unique<Impl>(*this, std::move(invoke))) {
  if (auto dir = config_dir()) asset_scope().allow_folder(*dir / "notes");
}

BrowserHost::~BrowserHost() {
  // Stopped first, since its channels call into pages; closing the pages while it still ran could
  // let new ones open behind it.
  impl_->server.stop();
  impl_->pages.close_all();
}

// On failure the port stays 0, which address() takes as not listening.
std::expected<int, std::string> BrowserHost::listen() {
  auto port = impl_->server.listen_loopback();
  if (port) impl_->port = *port;
  return port;
}

std::string BrowserHost::address() const {
  if (impl_->port == 0) return {};
  // Browsers do not send the part after "#" to a server, so the token stays out of the request
  // line when the page is first loaded.
  return fmt::format("http://127.0.0.1:{}/#token={}", impl_->port, impl_->token);
}

// Turns the calling thread into the main thread until exit() is called.
int BrowserHost::run() {
  std::unique_lock lock(impl_->main_mutex);
  for (;;) {
    impl_->main_ready.wait(lock, [&] { return !impl_->jobs.empty() || impl_->exit_code; });
    // Waiting jobs go first: with an exit code set and two jobs queued, both run before this
    // returns, and so does whatever they post in turn.
    if (impl_->exit_code && impl_->jobs.empty()) return *impl_->exit_code;
    auto job = std::move(impl_->jobs.front());
    impl_->jobs.pop_front();
    // The job runs unlocked because it may call post_main or exit, which take the same mutex and
    // would otherwise deadlock.
    lock.unlock();
    job();
    lock.lock();
  }
}

// Does not run fn at once, even when called from the main thread; it waits its turn in the order
// of posting.
void BrowserHost::post_main(std::function<void()> fn) {
  std::lock_guard lock(impl_->main_mutex);
  impl_->jobs.push_back(std::move(fn));
  impl_->main_ready.notify_one();
}

void BrowserHost::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  impl_->pages.emit(label, event, payload);
}

void BrowserHost::emit_all(const std::string& event, const Json& payload) { impl_->pages.emit("*", event, payload); }

// Splices ready JSON into the message without parsing it, so payload_json must be one valid JSON
// value. Event "x" with payload "[1]" gives {"event":"x","payload":[1]}.
void BrowserHost::emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  std::string text;
  // The fixed text and the quotes around the name take 23 characters, so 32 leaves 9 for escapes;
  // a name that needs more only costs another allocation.
  text.reserve(payload_json.size() + event.size() + 32);
  text += "{\"event\":" + to_compact(Json(event)) + ",\"payload\":";
  text += payload_json;
  text += "}";
  impl_->pages.emit_text(label, std::move(text));
}

// May be called from any thread, also before run(). A second call replaces the code as long as
// run() has not returned.
void BrowserHost::exit(int code) {
  std::lock_guard lock(impl_->main_mutex);
  impl_->exit_code = code;
  impl_->main_ready.notify_one();
}

// An unknown window gives none. The windows that pages can stand for are visible when their tabs
// are; any other is answered from the state MemoryHost keeps.
std::optional<bool> BrowserHost::is_visible(const std::string& label) {
  if (!has_window(label)) return std::nullopt;
  if (is_window_label(label)) return impl_->pages.visible(label);
  return MemoryHost::is_visible(label);
}

// A page gets key presses only while its tab has the focus, so this and register_shortcut report
// failure instead of accepting keys that would not fire.
std::expected<void, std::string> BrowserHost::start_shortcuts() {
  return std::unexpected("Global shortcuts are not available while Harborkit Voza runs in a browser.");
}

std::expected<void, ShortcutError> BrowserHost::register_shortcut(const std::string&) {
  return std::unexpected(
      ShortcutError{false, "Global shortcuts are not available while Harborkit Voza runs in a browser."});
}

std::expected<void, std::string> BrowserHost::notify(const std::string& title, const std::string& body) {
  Json payload = {{"title", title}, {"body", body}};
  // One place is enough: the main window's pages when one is open, else every page.
  if (impl_->pages.emit("main", std::string(kPageNotificationEvent), payload) > 0) return {};
  // Reached only when no main page took the event, so no page shows the notification twice. If
  // this reaches nobody either, the caller gets an error.
  if (impl_->pages.emit("*", std::string(kPageNotificationEvent), payload) > 0) return {};
  return std::unexpected("No Harborkit Voza page is open in a browser to show the notification.");
}

// This and the desktop actions below fail every time; the address or path is put into the sentence
// so the user can still act on it.
std::expected<void, std::string> BrowserHost::open_url(const std::string& url) {
  return std::unexpected(fmt::format("{}, so it cannot open {} for you. Open the address in a browser tab.", kNoDesktop, url));
}

std::expected<void, std::string> BrowserHost::open_path(const std::filesystem::path& path) {
  return std::unexpected(fmt::format("{}, so it cannot open {} in another app.", kNoDesktop, path.string()));
}

std::expected<void, std::string> BrowserHost::reveal_path(const std::filesystem::path& path) {
  return std::unexpected(fmt::format("{}, so it cannot show {} in Files.", kNoDesktop, path.string()));
}

std::expected<void, std::string> BrowserHost::copy_text(const std::string&) {
  return std::unexpected(fmt::format("{}, so it has no clipboard of its own. Copy the text from the page.", kNoDesktop));
}

std::expected<void, std::string> BrowserHost::dialogs_available() {
  return std::unexpected(fmt::format("{}, so it cannot open a file dialog.", kNoDesktop));
}

// Unlike the desktop actions above, secrets do work here: the three functions pass straight
// through to the keyring and hand its errors back unchanged.
std::expected<void, std::string> BrowserHost::secret_set(const std::string& service, const std::string& account,
                                                         const std::string& secret) {
  return keyring_store(service, account, secret);
}

// Two layers: the outer one carries a failed lookup, the inner one lets a missing secret be told
// apart from a failure.
std::expected<std::optional<std::string>, std::string> BrowserHost::secret_get(const std::string& service,
                                                                               const std::string& account) {
  return keyring_lookup(service, account);
}

std::expected<void, std::string> BrowserHost::secret_delete(const std::string& service, const std::string& account) {
  return keyring_clear(service, account);
}

}  // namespace hk
