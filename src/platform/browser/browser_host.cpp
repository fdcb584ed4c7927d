#include "platform/browser/browser_host.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <future>
#include <list>

#include <fmt/format.h>
#include <httplib.h>

#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/embedded_files.h"

namespace hk {
namespace {

constexpr std::string_view kPlaceholder =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Harborkit Voza</title></head>"
    "<body><h1>Harborkit Voza</h1><p>The interface has not been built. Run scripts/run to build it.</p></body></html>";

bool is_window_label(std::string_view label) {
  return label == "main" || label == "popover" || label == "launcher";
}

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no randomness: refuse to serve unprotected
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

struct Subscriber {
  std::string label;
  std::mutex mutex;  // guards queue and closed
  std::condition_variable ready;
  std::deque<std::string> queue;
  bool closed = false;
};

}  // namespace

struct BrowserHost::Impl {
  InvokeFn invoke;
  httplib::Server server;
  std::thread server_thread;
  int port = 0;
  std::string token;

  std::mutex subscribers_mutex;  // guards subscribers
  std::list<std::shared_ptr<Subscriber>> subscribers;

  std::mutex main_mutex;  // guards jobs and exit_code
  std::condition_variable main_ready;
  std::deque<std::function<void()>> jobs;
  std::optional<int> exit_code;

  std::string cookie_name() const { return fmt::format("hk_token_{}", port); }

  bool same_token(std::string_view candidate) const {
    return candidate.size() == token.size() && CRYPTO_memcmp(candidate.data(), token.data(), token.size()) == 0;
  }

  std::optional<std::string> cookie_token(const httplib::Request& req) const {
    std::string cookies = req.get_header_value("Cookie");
    std::string key = cookie_name() + "=";
    for (std::size_t at = 0; at < cookies.size();) {
      std::size_t end = cookies.find(';', at);
      std::string_view part(cookies.data() + at, (end == std::string::npos ? cookies.size() : end) - at);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      if (part.starts_with(key)) return std::string(part.substr(key.size()));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return std::nullopt;
  }

  // Host and Origin must be our own loopback address, and the token must match.
  bool allowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    if (host != fmt::format("127.0.0.1:{}", port) && host != fmt::format("localhost:{}", port)) return false;
    if (req.has_header("Origin")) {
      std::string origin = req.get_header_value("Origin");
      if (origin != fmt::format("http://127.0.0.1:{}", port) && origin != fmt::format("http://localhost:{}", port)) {
        return false;
      }
    }
    if (auto t = cookie_token(req); t && same_token(*t)) return true;
    if (req.has_header("X-Harborkit-Token") && same_token(req.get_header_value("X-Harborkit-Token"))) return true;
    return req.has_param("token") && same_token(req.get_param_value("token"));
  }

  void refuse(httplib::Response& res) {
    res.status = 403;
    res.set_content("Forbidden", "text/plain");
  }

  void broadcast(const std::string& label, const std::string& event, const Json& payload) {
    send(label, to_compact(Json{{"event", event}, {"payload", payload}}));
  }

  // Queues one event text {"event":…,"payload":…} for every subscriber of the label.
  void send(const std::string& label, const std::string& data) {
    std::lock_guard lock(subscribers_mutex);
    for (const auto& sub : subscribers) {
      if (label != "*" && sub->label != label) continue;
      std::lock_guard sub_lock(sub->mutex);
      sub->queue.push_back(data);
      sub->ready.notify_one();
    }
  }

  void routes(BrowserHost& self) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (allowed(req)) return httplib::Server::HandlerResponse::Unhandled;
      refuse(res);
      return httplib::Server::HandlerResponse::Handled;
    });

    server.Post("/invoke", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_json(req.body);
      if (!body || !body->is_object()) {
        res.status = 400;
        res.set_content("{\"ok\":false,\"error\":\"The request was not a JSON object.\"}", "application/json");
        return;
      }
      std::string cmd = body->value("cmd", "");
      std::string label = body->value("window", "");
      Json args = body->contains("args") ? (*body)["args"] : Json::object();
      if (!is_window_label(label)) return refuse(res);
      auto promise = std::make_shared<std::promise<CommandResult>>();
      auto answer = promise->get_future();
      invoke(std::move(cmd), std::move(args), std::move(label),
             [promise](CommandResult result) { promise->set_value(std::move(result)); });
      CommandResult result = answer.get();
      Json reply = result ? Json{{"ok", true}, {"value", *result}} : Json{{"ok", false}, {"error", result.error()}};
      res.set_content(to_compact(reply), "application/json");
    });

    server.Post("/emit", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_json(req.body);
      if (!body || !body->is_object() || !is_window_label(body->value("window", "")) ||
          !is_window_label(body->value("to", ""))) {
        return refuse(res);
      }
      broadcast(body->value("to", ""), body->value("event", ""), body->contains("payload") ? (*body)["payload"] : Json());
      res.set_content("{\"ok\":true}", "application/json");
    });

    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      std::string label = req.get_param_value("window");
      if (!is_window_label(label)) return refuse(res);
      auto sub = std::make_shared<Subscriber>();
      sub->label = label;
      {
        std::lock_guard lock(subscribers_mutex);
        subscribers.push_back(sub);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, sub, first = true](size_t, httplib::DataSink& sink) mutable {
            if (first) {
              first = false;
              std::string hello = ": connected\n\n";
              return sink.write(hello.data(), hello.size());
            }
            std::unique_lock lock(sub->mutex);
            sub->ready.wait_for(lock, std::chrono::seconds(10), [&] { return !sub->queue.empty() || sub->closed; });
            if (sub->closed) {
              sink.done();
              return true;
            }
            if (sub->queue.empty()) {
              std::string ping = ": ping\n\n";
              return sink.write(ping.data(), ping.size());
            }
            std::string out;
            while (!sub->queue.empty()) {
              out += "data: " + sub->queue.front() + "\n\n";
              sub->queue.pop_front();
            }
            lock.unlock();
            return sink.write(out.data(), out.size());
          },
          [this, sub](bool) {
            std::lock_guard lock(subscribers_mutex);
            subscribers.remove(sub);
          });
    });

    // Local pictures the interface may show: note images and admitted previews only.
    server.Get("/asset", [this, &self](const httplib::Request& req, httplib::Response& res) {
      auto admitted = self.asset_scope().admit(req.get_param_value("path"));
      auto data = admitted ? read_file(*admitted) : std::unexpected(std::string());
      if (!data) {
        res.status = 404;
        res.set_content("Not found", "text/plain");
        return;
      }
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-store");
      res.set_content(std::move(*data), std::string(mime_type(admitted->string())));
    });

    server.Get(R"(/.*)", [this, &self](const httplib::Request& req, httplib::Response& res) {
      (void)self;
      if (req.has_param("token") && same_token(req.get_param_value("token"))) {
        res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name(), token));
      }
      res.set_header("Content-Security-Policy", std::string(content_security_policy()));
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-store");
      if (auto file = find_embedded(req.path)) {
        res.set_content(std::string(file->data), std::string(mime_type(file->path)));
        return;
      }
      if (embedded_files().empty() && (req.path == "/" || req.path == "/index.html")) {
        res.set_content(std::string(kPlaceholder), "text/html; charset=utf-8");
        return;
      }
      res.status = 404;
      res.set_content("Not found", "text/plain");
    });
  }
};

BrowserHost::BrowserHost(InvokeFn invoke) : impl_(std::make_unique<Impl>()) {
  impl_->invoke = std::move(invoke);
  impl_->token = random_token();
  if (auto dir = config_dir()) asset_scope().allow_folder(*dir / "notes");
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(48); };
  impl_->routes(*this);
}

BrowserHost::~BrowserHost() {
  {
    std::lock_guard lock(impl_->subscribers_mutex);
    for (auto& sub : impl_->subscribers) {
      std::lock_guard sub_lock(sub->mutex);
      sub->closed = true;
      sub->ready.notify_all();
    }
  }
  impl_->server.stop();
  if (impl_->server_thread.joinable()) impl_->server_thread.join();
}

std::expected<int, std::string> BrowserHost::listen() {
  int port = impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected("Could not listen on the loopback address.");
  impl_->port = port;
  impl_->server_thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return port;
}

std::string BrowserHost::address() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token);
}

int BrowserHost::run() {
  std::unique_lock lock(impl_->main_mutex);
  for (;;) {
    impl_->main_ready.wait(lock, [&] { return !impl_->jobs.empty() || impl_->exit_code; });
    if (impl_->exit_code && impl_->jobs.empty()) return *impl_->exit_code;
    auto job = std::move(impl_->jobs.front());
    impl_->jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void BrowserHost::post_main(std::function<void()> fn) {
  std::lock_guard lock(impl_->main_mutex);
  impl_->jobs.push_back(std::move(fn));
  impl_->main_ready.notify_one();
}

void BrowserHost::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  impl_->broadcast(label, event, payload);
}

void BrowserHost::emit_all(const std::string& event, const Json& payload) { impl_->broadcast("*", event, payload); }

void BrowserHost::emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  std::string data;
  data.reserve(payload_json.size() + event.size() + 32);
  data += "{\"event\":" + to_compact(Json(event)) + ",\"payload\":";
  data += payload_json;
  data += "}";
  impl_->send(label, data);
}

void BrowserHost::exit(int code) {
  std::lock_guard lock(impl_->main_mutex);
  impl_->exit_code = code;
  impl_->main_ready.notify_one();
}

}  // namespace hk
