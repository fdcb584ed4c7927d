/*
 * Starts the background threads and hands out the inboxes that wake two of them. For the pinger
 * and the usage meter, a start creates a channel, publishes it in its slot under slots_mutex, then
 * starts a thread whose body captures the same shared pointer. Wakers copy that pointer under the
 * lock and send after releasing it. The update and statistics threads have no inbox here and are
 * paced by waits on their loop.
 */
#include "meters/services.h"

#include <mutex>

#include <fmt/format.h>

#include "config/config.h"
#include "core/log.h"
#include "meters/addresses.h"
#include "meters/claude_site.h"
#include "meters/pinger.h"
#include "meters/stats.h"
#include "meters/usage_item.h"
#include "meters/usage_page.h"
#include "meters/usage_state.h"
#include "meters/usage_worker.h"
#include "platform/host.h"

namespace hk::meters {
namespace {

// The sending ends, filled once by set-up. Guarded by slots_mutex, taken only for a moment.
std::mutex slots_mutex;
// Null until the matching start fills it; that null is how a repeated start and an early wake are
// told apart from the normal case.
std::shared_ptr<PingerInbox> pinger_slot;
std::shared_ptr<UsageInbox> usage_slot;

// The services, each started once; stop_services joins their loops at exit.
ServiceSlot pinger_service("pinger"), usage_service("claude-usage"), stats_service("stats"), update_service("updates");

// A failed start is logged and not returned, so the caller carries on without the service.
void start_service(ServiceSlot& slot, std::string_view name, ServiceLoop::Body body) {
  if (auto started = slot.start(std::move(body)); !started) {
    log_line(fmt::format("{}: could not start its thread: {}", name, started.error()));
  }
}

void claude_usage_body(ServiceLoop& loop, UsageInbox& channel) {
  // The slot keeps the inbox alive after this body ends, so the loop's address is attached before
  // the worker receives and cleared once run() returns.
  channel.attach(&loop);
  UsageWorkerDeps deps;
  deps.now = [] { return std::chrono::steady_clock::now(); };
  deps.post = [](std::function<void()> work) -> std::expected<void, std::string> {
    if (!post_to_host(std::move(work))) return std::unexpected(std::string("the application is quitting"));
    return {};
  };
  // The lambda returns by value, so the settings are copied out while the configuration state is
  // still held.
  deps.config = [] {
    auto state = lock_config();
    return state->config.claude_usage;
  };
  deps.sign_in_open = sign_in_window_open;
  // Capturing by reference works because the worker runs to its end inside this function.
  deps.receive = [&loop, &channel](std::optional<std::chrono::milliseconds> wait) { return channel.receive(loop, wait); };
  deps.ui.create_item = create_usage_item;
  deps.ui.update_item = update_usage_item;
  deps.ui.hide_item = hide_usage_item;
  deps.ui.close_worker = close_claude_worker;
  deps.ui.close_sign_in = close_sign_in_window;
  deps.ui.open_worker = open_claude_worker;
  deps.ui.save_org = save_org_id;
  deps.host = claude_host();
  UsageWorker(std::move(deps)).run();
  channel.attach(nullptr);
}

}  // namespace

void start_pinger(PingerBody body) {
  if (!body) {
    if (!has_host() || !host().has_status_items()) {
      log_line("pinger: this host has no menu-bar items, the pinger does not run");
      return;
    }
    body = [](ServiceLoop& loop, PingerInbox& wake) { run_pinger(loop, wake, default_pinger_deps()); };
  }
  auto channel = std::make_shared<PingerInbox>();
  {
    // Test and fill happen under one lock, so two simultaneous starts cannot both pass; the
    // loser's channel is simply dropped. The thread is started after the lock is released.
    std::lock_guard lock(slots_mutex);
    if (pinger_slot) return;  // one pinger per process
    pinger_slot = channel;
  }
  start_service(pinger_service, "pinger", [channel, body](ServiceLoop& loop) { body(loop, *channel); });
}

void start_claude_usage(UsageBody body) {
  if (!body) {
    if (!has_host() || !host().has_web_views()) {
      set_usage_status(UsageStatus::failed(std::string(kUsageNeedsDesktop)));
      return;
    }
    body = claude_usage_body;
  }
  auto channel = std::make_shared<UsageInbox>();
  {
    std::lock_guard lock(slots_mutex);
    if (usage_slot) return;  // one usage meter per process
    usage_slot = channel;
  }
  start_service(usage_service, "claude-usage", [channel, body](ServiceLoop& loop) { body(loop, *channel); });
}

void start_update_thread(UpdateDeps deps) {
  // A start while the service runs does nothing: one update service per process.
  start_service(update_service, "updates", [deps = std::move(deps)](ServiceLoop& loop) {
    // One callback serves for both sleeping and stopping: it waits, then returns true when the
    // loop is to end.
    run_update_loop(deps, [&loop](std::chrono::milliseconds wait) {
      loop.wait_for(wait);
      return loop.stopping();
    });
  });
}

void start_stats(bool stats_on, std::string version) {
  std::string endpoint = meter_addresses().stats_endpoint;
  set_stats_sends(!endpoint.empty());
  if (endpoint.empty()) {
    log_line("stats: off, nothing is sent (this build has no stats endpoint)");
    return;
  }
  // The setting picks the log line but does not decide whether the thread starts, since run_stats
  // asks deps.enabled() again on each cycle and so notices a later change.
  log_line(stats_on ? "stats: on, sent 30 s after launch and once a day" : "stats: off, nothing is sent");
  auto deps = default_stats_deps(std::move(endpoint), std::move(version));
  start_service(stats_service, "stats", [deps](ServiceLoop& loop) { run_stats(loop, deps); });
}

void wake_pinger() {
  std::shared_ptr<PingerInbox> channel;
  {
    std::lock_guard lock(slots_mutex);
    channel = pinger_slot;
  }
  if (channel) channel->send(true);
}

void wake_claude_usage(UsageMessage message) {
  if (auto channel = claude_usage_sender()) channel->send(std::move(message));
}

std::shared_ptr<UsageInbox> claude_usage_sender() {
  std::lock_guard lock(slots_mutex);
  return usage_slot;
}

}  // namespace hk::meters
