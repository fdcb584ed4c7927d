/*
 * Keeps the dependency that tracker requests start from and sends each request with its own copy
 * of it.
 */
#include "trackers/tracker_http.h"

#include "core/locked.h"

namespace hk::trackers {
namespace {

constexpr const char* kUserAgent = "HarborkitZuzo/0.9.5";

Locked<TrackerDeps> g_deps;  // taken alone and only to copy

}  // namespace

HttpCaller TrackerDeps::default_tracker_caller() {
  HttpCaller caller;
  caller.user_agent = kUserAgent;
  return caller;
}

void install_tracker_deps(TrackerDeps deps) { *g_deps.lock() = std::move(deps); }

TrackerDeps tracker_deps() { return *g_deps.lock(); }

std::expected<IncomingAnswer, HttpFailure> send_tracker_http(const OutgoingRequest& request, Redirects redirects) {
  // This is a copy, so the redirect rule set below holds for this request alone, and no lock is
  // held while sending.
  HttpCaller caller = tracker_deps().http;
  caller.redirects = redirects;
  return send_http(request, caller);
}

}  // namespace hk::trackers
