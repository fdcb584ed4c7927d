// request_rules.h: what the browser host accepts, as pure functions over request texts.
//
// The host serves the interface on 127.0.0.1 to the one user who holds the printed token.
// These rules decide, before anything is read past the header, whether a request is ours:
// the Host must be our loopback address and port and an Origin, when sent, must be our own
// (so neither another site nor a DNS-rebinding name can reach in); the token travels only as
// the X-Harborkit-Token header, as the "token" parameter where a browser cannot set headers
// (pictures), or as a WebSocket sub-protocol (the page's channel), and never as a cookie,
// which every other server on 127.0.0.1 would receive. They also read the call and event
// bodies strictly, answering a sentence for the user instead of throwing, and say which
// local pictures may be served and how. And they say which connection makes room when the
// server is at its connection limit, and how many connections the open-file limit allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_record.h"

namespace hk {

/// The window labels whose pages may call commands and hear events.
bool is_window_label(std::string_view label);
/// A new random 128-bit token as 32 lower-case hex digits; aborts without randomness.
std::string random_token();
/// Compares a presented token with ours in constant time.
bool same_token(std::string_view presented, std::string_view token);

/// Host names our address: "127.0.0.1:<port>" or "localhost:<port>".
bool host_is_ours(std::string_view host, int port);
/// An Origin header, when present, names our own page ("http://127.0.0.1:<port>" or
/// "http://localhost:<port>"); a missing Origin (a script, not a browser) is allowed.
bool origin_is_ours(std::optional<std::string_view> origin, int port);

/// The percent-decoded value of a query parameter of a request target, or none. A bad escape
/// or a NUL byte reads as no value.
std::optional<std::string> query_value(std::string_view target, std::string_view name);
/// The path of a request target, without query or fragment.
std::string_view target_path(std::string_view target);
/// The token offered as a WebSocket sub-protocol "harborkit-token.<token>", or none.
std::optional<std::string> token_from_protocols(std::string_view protocols);
/// The sub-protocol the channel answers with.
inline constexpr std::string_view kChannelProtocol = "harborkit";

/// True when an Accept-Encoding header allows Brotli ("br" without q=0).
bool accepts_brotli(std::string_view accept_encoding);
/// Cache-Control for an embedded file: a year and immutable for content-hashed names, never
/// stored for the page itself, revalidated for anything else.
std::string_view cache_control_for(std::string_view embedded_path);

/// The media type of a local picture by its ending, or none for anything that is not a
/// plain picture (SVG and HTML included: they could run as active content).
std::optional<std::string_view> picture_type(std::string_view path);

/// What an open connection is doing, in the order in which connections make room for a new
/// one: a page's channel carries all of an open page's calls and events, so it goes last.
enum class ConnectionStage : std::uint8_t {
  idle,      // between requests: nothing sent since it opened or since its last answer
  arriving,  // a request's header is coming in, or a refused request is being answered
  serving,   // an admitted request: its body, its command or its answer
  channel,   // an authorised WebSocket page channel
};
/// An open connection's stage and when it last moved: when it opened or its last answer
/// left (idle), its request began (arriving), it was admitted (serving), or its last
/// message went either way (channel).
struct ConnectionStanding {
  ConnectionStage stage = ConnectionStage::idle;
  std::chrono::steady_clock::time_point since;
};
/// True when `a` is closed before `b` to make room at the connection limit. Idle connections
/// go first, then requests still arriving, then admitted requests, and page channels last;
/// within a stage, the one that moved longest ago goes first. A strict weak order.
bool closes_first(const ConnectionStanding& a, const ConnectionStanding& b);

/// The most connections kept open however high the open-file limit: many times what one
/// user's tabs and scripts use, and a bound on the memory that idle connections hold.
inline constexpr std::uint64_t kMostConnections = 2048;
/// How many connections the server may keep open under a soft open-file limit: what is left
/// after a reserve for the application's own files, pipes and children (a quarter of the
/// limit, at least 256), at most kMostConnections and at least 16.
std::size_t connection_cap(std::uint64_t open_file_limit);

/// A command call as a script or a page sends it.
struct CallRequest {
  std::string cmd;
  Json args;
  std::string window;
};
constexpr auto json_record(std::type_identity<CallRequest>) {
  return record("CallRequest", field("cmd", &CallRequest::cmd).required(), field("args", &CallRequest::args),
                field("window", &CallRequest::window).required());
}

/// An event one page sends to another window's pages.
struct EmitRequest {
  std::string window;
  std::string to;
  std::string event;
  Json payload;
};

constexpr auto json_record(std::type_identity<EmitRequest>) {
  return record("EmitRequest", field("window", &EmitRequest::window).required(),
                field("to", &EmitRequest::to).required(), field("event", &EmitRequest::event).required(),
                field("payload", &EmitRequest::payload));
}

/// The body of POST /invoke ({cmd, args, window}); fails with the sentence of a 400 answer.
[[nodiscard]] std::expected<CallRequest, std::string> read_call(const Json& body);
/// The body of POST /emit ({window, to, event, payload}); fails with the sentence of a 400.
[[nodiscard]] std::expected<EmitRequest, std::string> read_emit(const Json& body);
/// Parses a request or message body as JSON, refusing texts nested deeper than the limit
/// before parsing (nothing downstream then recurses without bound); fails with a sentence.
[[nodiscard]] std::expected<Json, std::string> read_json_body(std::string_view text);

}  // namespace hk
