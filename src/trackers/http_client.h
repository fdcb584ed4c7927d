// http_client.h: the one HTTP client every tracker request goes through.
//
// One client per process, made on first use: a small pool of reusable transfer handles under
// a lock that share one connection cache, name cache and TLS session cache, so requests to the
// same tracker reuse their connections. Every request carries the user agent
// "HarborkitZuzo/0.9.5", a total time limit (25 s) and a connect limit (10 s), checks the peer
// against the system's certificate store, follows redirects only over http(s) and never sends
// its credentials to another host after one. Basic credentials are handed to the transfer
// itself (never written as a header by us). An answer body larger than kMaxAnswerBytes is cut
// off while it streams in. No curl type appears here.
//
// Test builds (HARBORKIT_TEST_HOOKS) can send every request to a loopback server instead:
// set_tracker_test_server() or the environment variable HARBORKIT_TRACKERS_TEST_SERVER
// ("127.0.0.1:port") turns https:// into http:// and connects every request there, keeping
// the original host in the Host header and the path unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hk {

/// The largest answer body read; a larger one is cut off.
inline constexpr std::size_t kMaxAnswerBytes = 32u << 20;

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Basic credentials; sent only when set.
  std::optional<std::pair<std::string, std::string>> basic;
  // A smaller limit on the answer body: a success whose declared length is larger is refused
  // before its body is read, and a body that grows past it is cut off (TooLarge either way).
  std::optional<std::size_t> max_body;
};

struct IncomingAnswer {
  int status = 0;
  std::string content_type;  // empty when missing or not plain printable ASCII
  std::string body;
};

/// How a request failed before a whole answer was read.
struct HttpFailure {
  enum class Kind { Timeout, Connect, Send, CutOff, TooLarge };
  Kind kind = Kind::Send;
  std::string text;  // the transport's own description
};

struct HttpTimeLimits {
  std::chrono::milliseconds total{25000};
  std::chrono::milliseconds connect{10000};
};

/// Sends the request on the shared client and reads the whole answer (blocking; run it on the
/// blocking pool). Fails with the kind of transport failure and its description.
[[nodiscard]] std::expected<IncomingAnswer, HttpFailure> send_http(const OutgoingRequest& request);
/// Replaces the time limits of later requests (tests use short ones).
void set_tracker_time_limits(HttpTimeLimits limits);
HttpTimeLimits tracker_time_limits();

#ifdef HARBORKIT_TEST_HOOKS
/// Sends every later request to this loopback "host:port" (empty: the real addresses).
void set_tracker_test_server(std::string host_port);
#endif

}  // namespace hk
