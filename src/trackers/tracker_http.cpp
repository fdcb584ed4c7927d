#include "trackers/tracker_http.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace hk::trackers {
namespace {

constexpr const char* kUserAgent = "HarborkitZuzo/0.9.5";

std::mutex g_limits_mutex;  // guards g_limits; taken alone
HttpTimeLimits g_limits;

#ifdef HARBORKIT_TEST_HOOKS
std::mutex g_test_mutex;  // guards g_test_server; taken alone
std::optional<std::string> g_test_server;

std::string test_server() {
  std::lock_guard lock(g_test_mutex);
  if (g_test_server) return *g_test_server;
  const char* env = std::getenv("HARBORKIT_TRACKERS_TEST_SERVER");
  return env ? env : "";
}
#endif

}  // namespace

void set_tracker_time_limits(HttpTimeLimits limits) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = limits;
}

HttpTimeLimits tracker_time_limits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

#ifdef HARBORKIT_TEST_HOOKS
void set_tracker_test_server(std::string host_port) {
  std::lock_guard lock(g_test_mutex);
  g_test_server = std::move(host_port);
}
#endif

std::expected<IncomingAnswer, HttpFailure> send_tracker_http(const OutgoingRequest& request, Redirects redirects) {
  HttpCaller caller;
  caller.user_agent = kUserAgent;
  caller.limits = tracker_time_limits();
  caller.redirects = redirects;
#ifdef HARBORKIT_TEST_HOOKS
  caller.test_server = test_server();
#endif
  return send_http(request, caller);
}

}  // namespace hk::trackers
