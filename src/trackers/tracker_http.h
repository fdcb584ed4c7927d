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
// What the requests start from is the trackers' one dependency (TrackerDeps). The shell's
// wiring installs the application's own before any command runs; tests install theirs (a
// loopback tracker, short limits) the same way and put the defaults back when they end.
#pragma once

#include <expected>
#include <string>

#include "http/http_client.h"

namespace hk::trackers {

/// What tracker requests need of the rest of the program.
struct TrackerDeps {
  /// Every request starts from this caller; the redirect rule is set per request.
  HttpCaller http = default_tracker_caller();

  /// The application's own caller: the user agent, 25 s in all and 10 s to connect.
  static HttpCaller default_tracker_caller();
};

/// Makes later tracker requests use deps.
void install_tracker_deps(TrackerDeps deps);
/// The deps in use (the application's own until others are installed).
[[nodiscard]] TrackerDeps tracker_deps();

/// Sends a tracker request on the shared client and reads the whole answer (blocking; run it
/// on the blocking pool). Fails with the kind of transport failure and its description.
[[nodiscard]] std::expected<IncomingAnswer, HttpFailure> send_tracker_http(
    const OutgoingRequest& request, Redirects redirects = Redirects::SameHostHttps);

}  // namespace hk::trackers
