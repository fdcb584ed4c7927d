// http_client.h: the process's one HTTP client, shared by the trackers and the meters.
//
// One client per process, made on first use: a small pool of reusable transfer handles under
// a lock that share one connection cache, name cache and TLS session cache, so requests to the
// same host reuse their connections. Each caller brings its own user agent, time limits and
// redirect rule (HttpCaller); the rest holds for every request: only http and https are
// spoken, the peer is checked against the system's certificate store, Basic credentials are
// handed to the transfer itself (never written as a header by us) and never go to another host
// after a redirect, and an answer body is read with a size cap while it streams in. A request
// may stream a success's body to a callback chunk by chunk instead of keeping it (downloads
// with progress). A request ends early, as Cancelled, on its own stop token, on the stop of the
// service loop it is made from, or once cancel_http_requests was called at quit, so no stop and
// no quit waits out a network limit; the transfer looks at them at least about once a second,
// also while nothing arrives. No curl type appears here.
//
// Where a request connects and which certificates it trusts come with the caller too
// (HttpCaller::connect_to, HttpCaller::ca_file), so the tests hand their loopback servers in
// the same way the application hands in its own (empty: the address's host and the system's
// store). Failures are worded by one writer (http_failure.h), with one set of limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hk {

/// The largest answer body kept in memory unless the request sets its own cap.
inline constexpr std::size_t kMaxAnswerBytes = 32u << 20;

/// Called with each chunk of a success's body and the length the server announced (none when
/// it announced none).
using ChunkSink = std::function<void(std::string_view chunk, std::optional<std::uint64_t> total)>;

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Basic credentials; sent only when set.
  std::optional<std::pair<std::string, std::string>> basic;
  // A limit of the request's own on the answer body: a success whose declared length is
  // larger is refused before its body is read, and a body that grows past it is cut off
  // (TooLarge either way). Without one, a kept body is cut off past kMaxAnswerBytes (CutOff).
  // Only a streamed body may be allowed more than kMaxAnswerBytes.
  std::optional<std::size_t> max_body;
  // When set, a success's body (status 200 to 299) goes here instead of into the answer, as
  // it arrives, and is asked for uncompressed so its bytes are the resource's own. Any other
  // answer's body is kept in the answer as usual.
  ChunkSink on_chunk;
  // A stop request ends the request early (Cancelled).
  std::stop_token stop;
};

struct IncomingAnswer {
  int status = 0;
  std::string content_type;  // empty when missing or not plain printable ASCII
  std::string body;          // empty when streamed to on_chunk
  std::uint64_t streamed = 0;  // bytes handed to on_chunk
  std::optional<std::uint64_t> announced;  // the length the final answer announced
  std::string location;  // a redirect answer's Location as sent; empty for any other answer
};

/// How a request failed before a whole answer was read.
struct HttpFailure {
  enum class Kind { Timeout, Connect, Send, CutOff, TooLarge, Cancelled, Redirect };
  Kind kind = Kind::Send;
  std::string text;  // the transport's own description; Redirect: the refused address's scheme and host
};

struct HttpTimeLimits {
  std::chrono::milliseconds total{25000};
  std::chrono::milliseconds connect{10000};
};

/// Which redirects a caller's requests follow: none (a 3xx is the answer), any to http or
/// https, only those to https, or only those to https on the host (and port) first asked, so
/// that no other host's answer passes for that host's (any other fails as Redirect).
enum class Redirects { None, Follow, FollowToHttps, SameHostHttps };

/// What one kind of caller sends with every request.
struct HttpCaller {
  std::string user_agent;  // none sent when empty
  HttpTimeLimits limits;
  Redirects redirects = Redirects::None;
  long max_redirects = 10;
  // "host:port" every request connects to instead, over plain http, with the address's host
  // kept in the Host header and its path unchanged (empty: the address's own host).
  std::string connect_to;
  std::string ca_file;  // a PEM file whose certificates alone are trusted (empty: the system's)
};

/// Sends the request on the shared client and reads the whole answer (blocking; run it on the
/// blocking pool). Fails with the kind of transport failure and its description.
[[nodiscard]] std::expected<IncomingAnswer, HttpFailure> send_http(const OutgoingRequest& request,
                                                                   const HttpCaller& caller);

/// Ends every request in flight early and every later one at once (Cancelled), as the
/// application quits.
void cancel_http_requests();
/// Lets requests go out again after cancel_http_requests (tests).
void reopen_http_requests();

}  // namespace hk
