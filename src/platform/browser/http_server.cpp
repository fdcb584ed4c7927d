#include "platform/browser/http_server.h"

#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "platform/browser/request_rules.h"

namespace hk {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using beast::error_code;

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

HttpResponse HttpResponse::text(int status, std::string sentence) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(sentence);
  return r;
}

HttpResponse HttpResponse::json(int status, std::string json_text) {
  HttpResponse r;
  r.status = status;
  r.type = "application/json";
  r.body = std::move(json_text);
  return r;
}

namespace {

// A refused request whose body is at most this big is read and dropped before the answer, so
// the client reads the answer instead of a reset; a bigger one is answered at once and closed.
constexpr std::uint64_t kDrainedBody = 64 * 1024;

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// Reads a request header under a field count (the byte limit is the base parser's), and its
// body under the limit the owner sets once it has seen the header.
class BoundedParser final : public http::basic_parser<true> {
 public:
  BoundedParser(std::size_t header_bytes, std::size_t max_fields) : max_fields_(max_fields) {
    header_limit(static_cast<std::uint32_t>(header_bytes));
    // Checked below against allowed_, which admission sets. (Not boost::none: this Beast
    // compares a declared length with the optional, and any length beats none.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  http::request_header<>& head() { return head_; }
  std::string& body() { return body_; }
  /// Sets the body limit once the header is admitted; false when the declared length is over
  /// it already (nothing of the body has been read then).
  bool allow_body(std::uint64_t limit) {
    allowed_ = limit;
    auto length = content_length();
    if (length && *length > limit) {
      too_big_ = true;
      return false;
    }
    if (length) body_.reserve(static_cast<std::size_t>(*length));
    return true;
  }
  bool body_too_big() const { return too_big_; }

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int version,
                       error_code&) override {
    head_.method_string(method);
    head_.target(target);
    head_.version(version);
  }
  void on_response_impl(int, beast::string_view, int, error_code& ec) override { ec = http::error::bad_version; }
  void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                     error_code& ec) override {
    if (++fields_ > max_fields_) {
      ec = http::error::header_limit;
      return;
    }
    head_.insert(name, name_string, value);
  }
  void on_header_impl(error_code&) override {}
  // Called as soon as the header ends, before the owner has seen it: the declared length is
  // judged by allow_body instead.
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(beast::string_view data, error_code& ec) override { return take(data, 0, ec); }
  void on_chunk_header_impl(std::uint64_t size, beast::string_view, error_code& ec) override {
    if (body_.size() + size > allowed_) {
      too_big_ = true;
      ec = http::error::body_limit;
    }
  }
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view data, error_code& ec) override {
    return take(data, 0, ec);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t take(beast::string_view data, std::uint64_t, error_code& ec) {
    if (body_.size() + data.size() > allowed_) {
      too_big_ = true;
      ec = http::error::body_limit;
      return 0;
    }
    body_.append(data.data(), data.size());
    return data.size();
  }

  http::request_header<> head_;
  std::string body_;
  std::size_t max_fields_;
  std::size_t fields_ = 0;
  std::uint64_t allowed_ = 0;
  bool too_big_ = false;
};

}  // namespace

// What every connection shares with the server. The life lock makes posting into the I/O
// context from other threads safe: nothing is posted once stop() has begun.
struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  HttpRoutes& routes;
  ServerLimits limits;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer retry{ioc};
  std::vector<std::thread> threads;

  std::mutex life_mutex;  // guards running, connections, ranking and next_order; held only briefly, never across I/O
  bool running = false;
  // An open connection: what keeps it alive, how to close it from any thread, and where it
  // stands among those that could make room for a new one.
  struct Connection {
    std::shared_ptr<void> owner;
    std::function<void()> close;
    ConnectionStanding standing;
    std::uint64_t order = 0;  // among equal standings, the earlier one goes first
    bool ranked = true;       // false once it was closed to make room (it finishes on its own)
  };
  struct Rank {
    ConnectionStanding standing;
    std::uint64_t order;
    const void* key;
  };
  struct RankOrder {
    bool operator()(const Rank& a, const Rank& b) const {
      if (closes_first(a.standing, b.standing)) return true;
      if (closes_first(b.standing, a.standing)) return false;
      return a.order < b.order;
    }
  };
  std::unordered_map<const void*, Connection> connections;  // owns every open connection
  std::set<Rank, RankOrder> ranking;  // the connections still ranked, the first to make room first
  std::uint64_t next_order = 0;

  // Every text queued in a channel, with how many channels hold it, so that a text shared by
  // many is counted once. Taken alone, never with life_mutex.
  std::mutex queue_mutex;
  std::unordered_map<const std::string*, std::size_t> held;
  std::size_t queued_total = 0;
  std::atomic<std::size_t> channels{0};  // WebSocket channels open

  Impl(HttpRoutes& r, ServerLimits l) : routes(r), limits(l), ioc(std::max(1, l.threads)) {}

  // Runs fn on the executor unless the server is stopping; false when it did not.
  template <class Executor, class Fn>
  bool post_to(const Executor& executor, Fn&& fn) {
    std::lock_guard lock(life_mutex);
    if (running) net::post(executor, std::forward<Fn>(fn));
    return running;
  }
  // One more channel holds the text; answers the bytes all channels hold now.
  std::size_t hold(const SharedText& text) {
    std::lock_guard lock(queue_mutex);
    if (held[text.get()]++ == 0) queued_total += text->size();
    return queued_total;
  }
  // A channel wrote or dropped the text.
  void release(const SharedText& text) {
    std::lock_guard lock(queue_mutex);
    auto it = held.find(text.get());
    if (it == held.end()) return;
    if (--it->second > 0) return;
    queued_total -= text->size();
    held.erase(it);
  }
  std::size_t queued() {
    std::lock_guard lock(queue_mutex);
    return queued_total;
  }
  // A new connection, in its first stage.
  void keep(const void* key, std::shared_ptr<void> owner, std::function<void()> close, ConnectionStage stage) {
    std::lock_guard lock(life_mutex);
    keep_locked(key, std::move(owner), std::move(close), stage);
  }
  // The connection `old_key` goes on as `key` (an HTTP connection upgraded to a channel), in
  // one step so that it is never counted twice against the limit.
  void hand_over(const void* old_key, const void* key, std::shared_ptr<void> owner, std::function<void()> close,
                 ConnectionStage stage) {
    std::shared_ptr<void> last;  // destroyed after the lock is released
    std::lock_guard lock(life_mutex);
    last = forget_locked(old_key);
    keep_locked(key, std::move(owner), std::move(close), stage);
  }
  void keep_locked(const void* key, std::shared_ptr<void> owner, std::function<void()> close, ConnectionStage stage) {
    Connection& c = connections[key];
    c.owner = std::move(owner);
    c.close = std::move(close);
    c.standing = {stage, std::chrono::steady_clock::now()};
    c.order = next_order++;
    ranking.insert(Rank{c.standing, c.order, key});
  }
  // The connection moved to a stage (or did something in the stage it is in) just now.
  void move_to(const void* key, ConnectionStage stage) {
    std::lock_guard lock(life_mutex);
    auto it = connections.find(key);
    if (it == connections.end() || !it->second.ranked) return;
    Connection& c = it->second;
    ranking.erase(Rank{c.standing, c.order, key});
    c.standing = {stage, std::chrono::steady_clock::now()};
    c.order = next_order++;
    ranking.insert(Rank{c.standing, c.order, key});
  }
  void drop(const void* key) {
    std::shared_ptr<void> last;  // destroyed after the lock is released
    std::lock_guard lock(life_mutex);
    last = forget_locked(key);
  }
  // Answers the connection's owner, for the caller to let go of once the lock is released.
  std::shared_ptr<void> forget_locked(const void* key) {
    auto it = connections.find(key);
    if (it == connections.end()) return nullptr;
    if (it->second.ranked) ranking.erase(Rank{it->second.standing, it->second.order, key});
    std::shared_ptr<void> owner = std::move(it->second.owner);
    connections.erase(it);
    return owner;
  }
  // At the connection limit, closes the connection that is first to make room (closes_first)
  // so a new one can be taken; a crowd of idle connections thus never locks a caller out.
  void make_room() {
    std::function<void()> close;
    ConnectionStage stage{};
    {
      std::lock_guard lock(life_mutex);
      if (ranking.size() < limits.connections || ranking.empty()) return;
      auto first = ranking.begin();
      Connection& c = connections.at(first->key);
      c.ranked = false;
      stage = c.standing.stage;
      close = c.close;
      ranking.erase(first);
    }
    log_throttled("browser-full", stage == ConnectionStage::idle
                                      ? "browser host: at the connection limit; the connection idle longest was closed"
                                      : "browser host: at the connection limit with no idle connection; the one "
                                        "waiting longest was closed");
    close();
  }
  std::size_t count() {
    std::lock_guard lock(life_mutex);
    return connections.size();
  }
  void accept_next();
};

namespace {

class WebSocketSession : public PageSocket, public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(tcp::socket socket, HttpServer::Impl& server, HttpRequest request)
      : ws_(std::move(socket)), grace_(ws_.get_executor()), server_(&server), owner_(server.weak_from_this()),
        request_(std::move(request)) {
    server.channels.fetch_add(1);
  }

  void accept(http::request<http::empty_body> upgrade, std::string protocol) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = server_->limits.handshake_time;
    timeouts.idle_timeout = std::chrono::seconds(60);
    timeouts.keep_alive_pings = true;  // a ping at half the idle time keeps a quiet page connected
    ws_.set_option(timeouts);
    ws_.read_message_max(server_->limits.message_bytes);
    // A message goes as one frame in one gathered write: cut into frames of the default 4 KB,
    // an answer of megabytes took thousands of writes.
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
      res.set(http::field::server, "Harborkit");
      if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
    }));
    upgrade_ = std::move(upgrade);
    // The page is known before its handshake answer leaves, so an event sent once the page
    // sees the channel open is never missed; messages wait in the outbox until then.
    listener_ = server_->routes.open_channel(request_, shared_from_this());
    ws_.async_accept(upgrade_, [self = shared_from_this()](error_code ec) { self->on_accept(ec); });
  }

  /// Closes the channel from any thread, once it is closed to make room.
  std::function<void()> closer() {
    return [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->close();
    };
  }

  bool send_shared(SharedText text) override {
    if (closed_.load() || !text) return false;
    auto server = owner_.lock();
    if (!server) return false;
    const std::size_t size = text->size();
    const std::size_t mine = queued_.fetch_add(size) + size;
    const std::size_t total = server->hold(text);
    const bool over_own = mine > server->limits.channel_queue;
    // Past the limit of all channels, each channel may keep its share; one that holds more
    // is the page that fell behind, whose messages are what fills the memory.
    // Only what it held before this message counts: a page that keeps up holds nothing else,
    // however big the message is.
    const std::size_t share = server->limits.all_channels_queue / std::max<std::size_t>(1, server->channels.load());
    const bool over_share = total > server->limits.all_channels_queue && mine - size > share;
    if (over_own || over_share) {
      queued_.fetch_sub(size);
      server->release(text);
      log_line(over_own ? "browser host: a page stopped reading its channel; it is closed"
                        : "browser host: the pages' channels hold too much; a page that fell behind is closed");
      close_with_reason(std::string(kFellBehindReason));
      return false;
    }
    bool posted = server->post_to(ws_.get_executor(), [self = shared_from_this(), text]() mutable {
      self->enqueue(std::move(text));
    });
    if (!posted) {
      queued_.fetch_sub(size);
      server->release(text);
    }
    return posted;
  }

  void close() override {
    if (closed_.exchange(true)) return;
    auto server = owner_.lock();
    if (!server) return;
    // Closed at the socket: the pending read and write end with an error and finish the
    // session, whatever state the WebSocket is in.
    server->post_to(ws_.get_executor(), [self = shared_from_this()] { beast::get_lowest_layer(self->ws_).close(); });
  }

 private:
  // Closes with a close frame that says why; the unsent messages are dropped at once, so the
  // memory they hold is free before the page has read anything.
  void close_with_reason(std::string reason) {
    if (closed_.exchange(true)) return;
    auto server = owner_.lock();
    if (!server) return;
    server->post_to(ws_.get_executor(), [self = shared_from_this(), reason = std::move(reason)]() mutable {
      self->closing_ = true;
      self->reason_ = std::move(reason);
      self->drop_unsent();
      if (!self->accepted_) return beast::get_lowest_layer(self->ws_).close();
      self->grace_.expires_after(self->server_->limits.close_grace);
      self->grace_.async_wait([self](error_code ec) {
        if (!ec) beast::get_lowest_layer(self->ws_).close();
      });
      if (!self->writing_) self->send_close();
    });
  }

  void send_close() {
    websocket::close_reason why(websocket::close_code::policy_error, reason_);
    ws_.async_close(why, [self = shared_from_this()](error_code) {
      // A pending read ends with the closed socket; finishing here covers a page whose read
      // never started.
      beast::get_lowest_layer(self->ws_).close();
      self->finish();
    });
  }

  // Strand only.
  void enqueue(SharedText text) {
    if (finished_ || closing_) return drop(text);
    outbox_.push_back(std::move(text));
    if (accepted_ && !writing_) write_next();
  }

  void drop(const SharedText& text) {
    queued_.fetch_sub(text->size());
    server_->release(text);
  }

  // Drops every queued message but the one being written (its write ends on its own).
  void drop_unsent() {
    std::size_t keep = writing_ ? 1 : 0;
    while (outbox_.size() > keep) {
      drop(outbox_.back());
      outbox_.pop_back();
    }
  }

  void on_accept(error_code ec) {
    if (ec) return finish();
    accepted_ = true;
    server_->move_to(this, ConnectionStage::channel);
    if (closing_) return send_close();
    if (!outbox_.empty()) write_next();
    read_next();
  }

  void read_next() {
    ws_.async_read(inbox_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->finish();
      std::string text = beast::buffers_to_string(self->inbox_.data());
      self->inbox_.consume(self->inbox_.size());
      self->server_->move_to(self.get(), ConnectionStage::channel);
      if (self->listener_) self->listener_->on_message(std::move(text));
      self->read_next();
    });
  }

  void write_next() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(*outbox_.front()), [self = shared_from_this()](error_code ec, std::size_t) {
      self->writing_ = false;
      self->drop(self->outbox_.front());
      self->outbox_.pop_front();
      if (ec) return self->finish();
      self->server_->move_to(self.get(), ConnectionStage::channel);
      if (self->closing_) return self->send_close();
      if (!self->outbox_.empty()) self->write_next();
    });
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    closed_ = true;
    drop_unsent();
    grace_.cancel();
    server_->channels.fetch_sub(1);
    if (listener_) listener_->on_closed();
    listener_.reset();
    server_->drop(this);
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer grace_;                 // ends a close that the page does not take
  HttpServer::Impl* server_;                // runs this session's handlers, so outlives them
  std::weak_ptr<HttpServer::Impl> owner_;   // for calls from other threads
  HttpRequest request_;
  http::request<http::empty_body> upgrade_;
  beast::flat_buffer inbox_;
  std::deque<SharedText> outbox_;  // strand only; each entry is held in the server's count
  std::shared_ptr<ChannelListener> listener_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<bool> closed_{false};
  bool accepted_ = false;  // strand only
  bool writing_ = false;   // strand only: outbox_.front() is being written
  bool closing_ = false;   // strand only: a close with a reason is under way
  std::string reason_;     // strand only
  bool finished_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, HttpServer::Impl& server)
      : stream_(std::move(socket)), buffer_(server.limits.header_bytes + 4096), server_(&server) {}

  /// Closes the connection from any thread, once it is closed to make room.
  std::function<void()> closer() {
    return [weak = weak_from_this(), owner = server_->weak_from_this()] {
      auto self = weak.lock();
      auto server = owner.lock();
      if (!self || !server) return;
      server->post_to(self->stream_.get_executor(), [self] {
        error_code ignored;
        self->stream_.socket().close(ignored);
      });
    };
  }

  void start() {
    net::dispatch(stream_.get_executor(),
                  [self = shared_from_this()] { self->wait_for_request(self->server_->limits.first_byte_time); });
  }

 private:
  struct Outgoing {
    HttpResponse response;
    http::response<http::span_body<const char>> message;
  };

  // Between requests the connection is idle: one that sends nothing holds a place among the
  // limited connections for no one, so it has a time limit of its own (short for a new
  // connection, longer for a kept-alive one) and is the first to make room for a new one.
  void wait_for_request(std::chrono::milliseconds limit) {
    if (buffer_.size() > 0) return request_began();  // the next request came with the last one
    stream_.expires_after(limit);
    stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec) return self->finish();
      self->buffer_.commit(n);
      self->request_began();
    });
  }

  void request_began() {
    server_->move_to(this, ConnectionStage::arriving);
    read_header();
  }

  void read_header() {
    parser_.emplace(server_->limits.header_bytes, server_->limits.header_fields);
    stream_.expires_after(server_->limits.header_time);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(error_code ec) {
    if (ec) {
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        return answer(HttpResponse::text(431, "The request's header is too large."), true);
      }
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return answer(HttpResponse::text(400, "The request is not valid HTTP."), true);
      }
      return finish();  // the peer left, reset or timed out
    }
    auto& head = parser_->head();
    request_ = HttpRequest{};
    request_.method = std::string(sv(head.method_string()));
    request_.target = std::string(sv(head.target()));
    for (const auto& field : head) request_.headers.emplace_back(ascii_lower(sv(field.name_string())), std::string(sv(field.value())));
    auto upgrade_to = request_.header("upgrade");
    request_.upgrade = parser_->upgrade() && head.method() == http::verb::get && upgrade_to &&
                       ascii_lower(*upgrade_to).find("websocket") != std::string::npos;

    auto admission = server_->routes.admit(request_);
    if (!admission.refusal) server_->move_to(this, ConnectionStage::serving);
    if (admission.refusal) {
      auto length = parser_->content_length();
      if (parser_->is_done() || (length && *length <= kDrainedBody)) {
        refusal_ = std::move(admission.refusal);
        (void)parser_->allow_body(kDrainedBody);
        return read_body();
      }
      return answer(std::move(*admission.refusal), true);
    }
    if (request_.upgrade) return upgrade(std::move(admission.protocol));
    if (!parser_->allow_body(admission.body_limit)) {
      return answer(HttpResponse::text(413, "The request's body is too large."), true);
    }
    auto expect = request_.header("expect");
    if (expect && ascii_lower(*expect) == "100-continue" && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(server_->limits.write_time);
      return net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](error_code e, std::size_t) {
                                if (e) return self->finish();
                                self->read_body();
                              });
    }
    read_body();
  }

  void read_body() {
    if (parser_->is_done()) return on_body({});
    stream_.expires_after(server_->limits.body_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(error_code ec) {
    if (refusal_) {
      HttpResponse refusal = std::move(*refusal_);
      refusal_.reset();
      if (ec && !parser_->body_too_big()) return finish();
      return answer(std::move(refusal), true);
    }
    if (ec) {
      if (parser_->body_too_big()) return answer(HttpResponse::text(413, "The request's body is too large."), true);
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return answer(HttpResponse::text(400, "The request is not valid HTTP."), true);
      }
      return finish();
    }
    request_.body = std::move(parser_->body());
    keep_alive_ = parser_->keep_alive();
    // Waiting for the answer holds no thread and no timer; the peer may take as long as the
    // command does.
    stream_.expires_never();
    std::weak_ptr<HttpSession> weak = shared_from_this();
    server_->routes.handle(std::move(request_), [weak, server = server_->shared_from_this()](HttpResponse response) {
      auto self = weak.lock();
      if (!self) return;
      server->post_to(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->answer(std::move(response), !self->keep_alive_);
      });
    });
  }

  void answer(HttpResponse response, bool close) {
    auto out = std::make_shared<Outgoing>();
    out->response = std::move(response);
    auto& m = out->message;
    m.version(11);
    m.result(static_cast<unsigned>(out->response.status));
    m.set(http::field::server, "Harborkit");
    m.set(http::field::content_type, out->response.type);
    for (const auto& [name, value] : out->response.headers) m.set(name, value);
    std::string_view body = out->response.static_body ? *out->response.static_body : out->response.body;
    m.body() = http::span_body<const char>::value_type(body.data(), body.size());
    m.keep_alive(!close);
    m.prepare_payload();
    stream_.expires_after(server_->limits.write_time);
    http::async_write(stream_, m, [self = shared_from_this(), out, close](error_code ec, std::size_t) {
      if (ec || close) return self->finish();
      self->server_->move_to(self.get(), ConnectionStage::idle);
      self->wait_for_request(self->server_->limits.keep_alive_time);
    });
  }

  void upgrade(std::string protocol) {
    http::request<http::empty_body> req;
    req.base() = std::move(parser_->head());
    stream_.expires_never();
    auto ws = std::make_shared<WebSocketSession>(stream_.release_socket(), *server_, std::move(request_));
    server_->hand_over(this, ws.get(), ws, ws->closer(), ConnectionStage::serving);
    ws->accept(std::move(req), std::move(protocol));
  }

  void finish() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    server_->drop(this);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  HttpServer::Impl* server_;  // runs this session's handlers, so outlives them
  std::optional<BoundedParser> parser_;
  HttpRequest request_;
  std::optional<HttpResponse> refusal_;
  bool keep_alive_ = false;
};

}  // namespace

void HttpServer::Impl::accept_next() {
  // Handlers inside the I/O context hold plain pointers: the context is a member, so it never
  // runs a handler after the server is gone, and no handler keeps the server alive.
  acceptor.async_accept(net::make_strand(ioc), [self = this](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of file descriptors, or a connection reset before it was taken: wait a moment so a
      // full table does not spin, then take the next one.
      log_throttled("browser-accept", fmt::format("browser host: accept failed: {}", ec.message()));
      self->retry.expires_after(std::chrono::milliseconds(50));
      self->retry.async_wait([self](error_code e) {
        if (!e) self->accept_next();
      });
      return;
    }
    self->make_room();
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<HttpSession>(std::move(socket), *self);
    self->keep(session.get(), session, session->closer(), ConnectionStage::idle);
    session->start();
    self->accept_next();
  });
}

HttpServer::HttpServer(HttpRoutes& routes, ServerLimits limits) : impl_(std::make_shared<Impl>(routes, limits)) {}

HttpServer::~HttpServer() { stop(); }

std::expected<int, std::string> HttpServer::listen_loopback() {
  error_code ec;
  tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(at.protocol(), ec);
  if (!ec) impl_->acceptor.bind(at, ec);
  if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("Could not listen on the loopback address: {}.", ec.message()));
  int port = impl_->acceptor.local_endpoint().port();
  {
    std::lock_guard lock(impl_->life_mutex);
    impl_->running = true;
  }
  impl_->accept_next();
  try {
    for (int i = 0; i < std::max(1, impl_->limits.threads); ++i) {
      impl_->threads.push_back(start_thread("hk-http", [impl = impl_.get()] { impl->ioc.run(); }));
    }
  } catch (const std::system_error& e) {
    // The threads that did start serve; with none, nothing would ever answer.
    if (impl_->threads.empty()) return std::unexpected(fmt::format("Could not start the server's threads: {}.", e.what()));
  }
  return port;
}

void HttpServer::stop() {
  {
    std::lock_guard lock(impl_->life_mutex);
    if (!impl_->running && impl_->threads.empty()) return;
    impl_->running = false;
  }
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  error_code ignored;
  impl_->acceptor.close(ignored);
  std::unordered_map<const void*, Impl::Connection> open;
  {
    std::lock_guard lock(impl_->life_mutex);
    open.swap(impl_->connections);
    impl_->ranking.clear();
  }
  open.clear();
}

std::size_t HttpServer::open_connections() const { return impl_->count(); }

std::size_t HttpServer::queued_bytes() const { return impl_->queued(); }

}  // namespace hk
