#include "trackers/tracker_http.h"

#include <mutex>

namespace hk::trackers {
namespace {

constexpr const char* kUserAgent = "HarborkitZuzo/0.9.5";

std::mutex g_deps_mutex;  // guards g_deps; taken alone and only to copy
TrackerDeps g_deps;

}  // namespace

HttpCaller TrackerDeps::default_tracker_caller() {
  HttpCaller caller;
  caller.user_agent = kUserAgent;
  return caller;
}

void install_tracker_deps(TrackerDeps deps) {
  std::lock_guard lock(g_deps_mutex);
  g_deps = std::move(deps);
}

TrackerDeps tracker_deps() {
  std::lock_guard lock(g_deps_mutex);
  return g_deps;
}

std::expected<IncomingAnswer, HttpFailure> send_tracker_http(const OutgoingRequest& request, Redirects redirects) {
  HttpCaller caller = tracker_deps().http;
  caller.redirects = redirects;
  return send_http(request, caller);
}

}  // namespace hk::trackers
