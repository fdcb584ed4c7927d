#include "meters/services.h"

#include <mutex>

#include <fmt/format.h>

#include "config/config.h"
#include "core/log.h"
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
std::shared_ptr<PingerChannel> pinger_slot;
std::shared_ptr<UsageChannel> usage_slot;

// The service loops; kept so they live as long as the process (stop_services joins them).
std::shared_ptr<ServiceLoop> pinger_loop, usage_loop, stats_loop, update_loop;

void start_service(std::shared_ptr<ServiceLoop>& keep, std::string name, ServiceLoop::Body body) {
  auto started = ServiceLoop::start(name, std::move(body));
  if (!started) {
    log_line(fmt::format("{}: could not start its thread: {}", name, started.error()));
    return;
  }
  keep = std::move(*started);
}

void claude_usage_body(ServiceLoop& loop, UsageChannel& channel) {
  channel.attach(&loop);
  UsageWorkerDeps deps;
  deps.now = [] { return std::chrono::steady_clock::now(); };
  deps.post = [](std::function<void()> work) -> std::expected<void, std::string> {
    if (!post_to_host(std::move(work))) return std::unexpected(std::string("the application is quitting"));
    return {};
  };
  deps.config = [] {
    auto& state = config_state();
    std::lock_guard lock(state.mutex);
    return state.config.claude_usage;
  };
  deps.sign_in_open = sign_in_window_open;
  deps.receive = [&loop, &channel](std::optional<std::chrono::milliseconds> wait) {
    auto got = channel.receive(loop, wait);
    UsageReceived out;
    if (got.got == UsageChannel::Got::Closed) out.kind = UsageReceived::Kind::Closed;
    if (got.got == UsageChannel::Got::Message) {
      out.kind = UsageReceived::Kind::Message;
      out.message = std::move(*got.message);
    }
    return out;
  };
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
    body = [](ServiceLoop& loop, PingerChannel& wake) { run_pinger(loop, wake, default_pinger_deps()); };
  }
  auto channel = std::make_shared<PingerChannel>();
  {
    std::lock_guard lock(slots_mutex);
    if (pinger_slot) return;  // one pinger per process
    pinger_slot = channel;
  }
  start_service(pinger_loop, "pinger", [channel, body](ServiceLoop& loop) { body(loop, *channel); });
}

void start_claude_usage(UsageBody body) {
  if (!body) {
    if (!has_host() || !host().has_web_views()) {
      set_usage_status(UsageStatus::failed(std::string(kUsageNeedsDesktop)));
      return;
    }
    body = claude_usage_body;
  }
  auto channel = std::make_shared<UsageChannel>();
  {
    std::lock_guard lock(slots_mutex);
    if (usage_slot) return;  // one usage meter per process
    usage_slot = channel;
  }
  start_service(usage_loop, "claude-usage", [channel, body](ServiceLoop& loop) { body(loop, *channel); });
}

void start_update_thread(UpdateDeps deps) {
  {
    std::lock_guard lock(slots_mutex);
    if (update_loop) return;  // one update service per process
  }
  std::shared_ptr<ServiceLoop> started;
  start_service(started, "updates", [deps = std::move(deps)](ServiceLoop& loop) {
    run_update_loop(deps, [&loop](std::chrono::milliseconds wait) {
      loop.wait_for(wait);
      return loop.stopping();
    });
  });
  std::lock_guard lock(slots_mutex);
  update_loop = std::move(started);
}

void start_stats(bool stats_on, std::string version) {
  std::string endpoint = stats_endpoint();
  if (endpoint.empty()) {
    log_line("stats: off, nothing is sent (this build has no stats endpoint)");
    return;
  }
  log_line(stats_on ? "stats: on, sent 30 s after launch and once a day" : "stats: off, nothing is sent");
  auto deps = default_stats_deps(std::move(endpoint), std::move(version));
  start_service(stats_loop, "stats", [deps](ServiceLoop& loop) { run_stats(loop, deps); });
}

void wake_pinger() {
  std::shared_ptr<PingerChannel> channel;
  {
    std::lock_guard lock(slots_mutex);
    channel = pinger_slot;
  }
  if (channel) channel->send(true);
}

void wake_claude_usage(UsageMessage message) {
  if (auto channel = claude_usage_sender()) channel->send(std::move(message));
}

std::shared_ptr<UsageChannel> claude_usage_sender() {
  std::lock_guard lock(slots_mutex);
  return usage_slot;
}

}  // namespace hk::meters
