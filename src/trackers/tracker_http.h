// tracker_http.h: how tracker requests go out on the process's one HTTP client.
//
// Every tracker request carries the user agent "HarborkitZuzo/0.9.5", a total time limit
// (25 s) and a connect limit (10 s), and follows a redirect only to https on the tracker's own
// host, so another host's answer never stands in for a ticket; any other redirect fails with
// the address it led to. Attachment pictures may follow https redirects to a file host (the
// shared client sends no credentials there). The rest (pooled
// connections, certificate checks, body caps while streaming) is the shared client's
// (http/http_client.h).
//
// Test builds (HARBORKIT_TEST_HOOKS) can send every tracker request to a loopback server
// instead: set_tracker_test_server() or the environment variable
// HARBORKIT_TRACKERS_TEST_SERVER ("127.0.0.1:port").
#pragma once

#include <expected>
#include <string>

#include "http/http_client.h"

namespace hk::trackers {

/// Sends a tracker request on the shared client and reads the whole answer (blocking; run it
/// on the blocking pool). Fails with the kind of transport failure and its description.
[[nodiscard]] std::expected<IncomingAnswer, HttpFailure> send_tracker_http(
    const OutgoingRequest& request, Redirects redirects = Redirects::SameHostHttps);
/// Replaces the time limits of later tracker requests (tests use short ones).
void set_tracker_time_limits(HttpTimeLimits limits);
HttpTimeLimits tracker_time_limits();

#ifdef HARBORKIT_TEST_HOOKS
/// Sends every later tracker request to this loopback "host:port" (empty: the real addresses).
void set_tracker_test_server(std::string host_port);
#endif

}  // namespace hk::trackers
