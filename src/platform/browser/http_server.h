// http_server.h: a loopback HTTP/1.1 and WebSocket server with hard limits.
//
// The browser host's serving layer, built on Boost.Beast. Every limit holds before anything
// is buffered: a request's line and header fields together stay under a byte limit and a
// field count, and only then does the owner (HttpRoutes::admit) see the header and decide,
// before one byte of the body is read, whether the request may go on and how big its body
// may be. A refused request is answered and its connection closed, so a flood without the
// token costs a few kilobytes. A new connection's first byte must come within a few seconds,
// a kept-alive connection's next request within its own longer limit, a header within a limit
// from its first byte; bodies and writes have their own, and WebSocket channels ping and time
// out when silent. At the connection limit every new connection is taken, and the one that is
// first to go by closes_first (request_rules.h) is closed to make room: the connection idle
// longest between requests, never a request under way or a page's channel while an idle one
// is there. So a local process that holds thousands of idle connections, or keeps opening
// slow ones, cannot lock the user's calls and pages out.
// Sockets are non-blocking on a few I/O threads: a request waiting for its answer holds no
// thread, so long commands, open channels and many tabs cannot starve anyone. Accepted
// sockets have TCP_NODELAY set and the listen backlog is the system's.
//
// A message sent to many channels is one shared buffer, held until the last of them has
// written it. The bytes waiting in all channels together are bounded as well as each
// channel's own: once the total is over its limit, a channel holding more than its share
// (the limit divided among the open channels) is closed with a reason, and its page
// connects again.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hk {

struct HttpRequest {
  std::string method;  // as sent: "GET", "POST"…
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool upgrade = false;  // a WebSocket upgrade request
  /// The first header of that (lower-case) name.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// When set, sent instead of body; it must outlive the server (the embedded files).
  std::optional<std::string_view> static_body;
  /// A plain-text answer.
  static HttpResponse text(int status, std::string sentence);
  /// A JSON answer.
  static HttpResponse json(int status, std::string json_text);
};

/// A message text that many channels can queue without a copy each.
using SharedText = std::shared_ptr<const std::string>;

/// The reason a channel gets when it is closed for falling behind (its page connects again).
inline constexpr std::string_view kFellBehindReason = "This page fell behind on its messages; it connects again.";

/// One open WebSocket connection to a page. Safe to use from any thread.
class PageSocket {
 public:
  virtual ~PageSocket() = default;
  /// Queues a text message; false when the channel is closed, or when its unsent messages
  /// passed its limit or its share of all channels' (a page that stopped reading), in which
  /// case it is closed with kFellBehindReason.
  virtual bool send_shared(SharedText text) = 0;
  /// send_shared with a text of its own.
  bool send(std::string text) { return send_shared(std::make_shared<const std::string>(std::move(text))); }
  /// Closes the connection; messages already queued may be dropped.
  virtual void close() = 0;
};

/// What a channel tells its owner; both run on the channel's own I/O strand.
class ChannelListener {
 public:
  virtual ~ChannelListener() = default;
  virtual void on_message(std::string text) = 0;
  /// Once, when the connection is gone; no message follows.
  virtual void on_closed() = 0;
};

/// How the server's owner answers.
class HttpRoutes {
 public:
  virtual ~HttpRoutes() = default;
  struct Admission {
    /// An answer that ends the request at once (the body is never read).
    std::optional<HttpResponse> refusal;
    /// The largest body this request may carry.
    std::uint64_t body_limit = 0;
    /// For an upgrade: the sub-protocol to answer with (empty for none).
    std::string protocol;
  };
  /// Decides on a request from its header alone (body still unread). I/O thread; must not block.
  virtual Admission admit(const HttpRequest& header) = 0;
  /// The whole request; reply is called exactly once, from any thread. Must not block.
  virtual void handle(HttpRequest request, std::function<void(HttpResponse)> reply) = 0;
  /// An admitted WebSocket upgrade, once the handshake is done; answers who hears its messages.
  virtual std::shared_ptr<ChannelListener> open_channel(const HttpRequest& request, std::shared_ptr<PageSocket> channel) = 0;
};

struct ServerLimits {
  std::size_t header_bytes = 16 * 1024;  // request line and all header fields
  std::size_t header_fields = 64;
  std::size_t message_bytes = 48u << 20;   // one WebSocket message
  std::size_t channel_queue = 64u << 20;   // unsent bytes to one channel before it is closed
  std::size_t all_channels_queue = 192u << 20;  // unsent bytes of all channels, each shared text once
  std::size_t connections = 2048;          // open at once; then one makes room for each new one
  std::chrono::milliseconds first_byte_time{3'000};   // from the accept to the first byte
  std::chrono::milliseconds keep_alive_time{30'000};  // from the end of an answer to the next request's first byte
  std::chrono::milliseconds header_time{15'000};      // from a request's first byte to the end of its header
  std::chrono::milliseconds body_time{60'000};
  std::chrono::milliseconds write_time{30'000};
  std::chrono::milliseconds handshake_time{10'000};
  std::chrono::milliseconds close_grace{2'000};  // for a page closed with a reason to take the close
  int threads = 2;
};

class HttpServer {
 public:
  HttpServer(HttpRoutes& routes, ServerLimits limits = {});
  /// Stops serving and joins the I/O threads.
  ~HttpServer();

  /// Binds 127.0.0.1 on a free port and starts the I/O threads; answers the port.
  [[nodiscard]] std::expected<int, std::string> listen_loopback();
  /// Closes every connection and joins the I/O threads; replies that come later are dropped.
  void stop();
  /// Connections open now (HTTP and WebSocket), for tests and the log.
  std::size_t open_connections() const;
  /// Bytes waiting in all channels together, each shared text counted once.
  std::size_t queued_bytes() const;

  struct Impl;  // the I/O context and its connections; opaque outside http_server.cpp

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace hk
