#include "meters/pinger.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "config/config.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "meters/meter_icons.h"
#include "platform/host.h"

namespace hk {
namespace {

constexpr std::string_view kItem = "pinger";

enum class Shown { Online, Slow, Offline, UnknownHost };

// The item's state; main thread only, behind its own mutex as the item operations take it.
struct PingerState {
  std::optional<std::string> target;  // none while the pinger made no item
  std::optional<Shown> shown;
  std::string latency_text = "Pinging\u2026";
};

std::mutex state_mutex;  // guards state
PingerState state;

std::atomic<bool> run_failure_logged{false};

void log_run_failure(const std::string& why) {
  if (!run_failure_logged.exchange(true)) log_line(fmt::format("pinger: could not run ping: {}", why));
}

std::vector<MenuEntry> pinger_menu(const std::string& host, const std::string& latency_text) {
  return {MenuEntry::item("pinger-latency", "Latency: " + latency_text, false),
          MenuEntry::item("pinger-target", "Target: " + host, false), MenuEntry::separator(),
          MenuEntry::item("pinger-refresh", "Refresh now"), MenuEntry::separator(),
          MenuEntry::item("pinger-hide", "Hide pinger")};
}

std::string icon_of(Shown shown) {
  switch (shown) {
    case Shown::Online: return online_icon_png();
    case Shown::Slow: return slow_icon_png();
    case Shown::Offline:
    case Shown::UnknownHost: return offline_icon_png();
  }
  return offline_icon_png();
}

// What the item says instead of a latency when the ping failed.
std::string failure_text(const PingResult& result) { return result.unknown_host ? "Unknown host" : "Offline"; }

}  // namespace

std::string ping_host(std::string_view url) {
  std::string_view text = trim(url);
  if (auto scheme = text.rfind("://"); scheme != std::string_view::npos) text = text.substr(scheme + 3);
  text = text.substr(0, text.find_first_of("/?#"));
  if (std::count(text.begin(), text.end(), ':') == 1) text = text.substr(0, text.find(':'));
  return std::string(text);
}

std::optional<long long> ping_output_ms(std::string_view output) {
  auto at = output.find("time=");
  if (at == std::string_view::npos) at = output.find("time<");
  if (at == std::string_view::npos) return std::nullopt;
  std::string number;
  for (std::size_t i = at + 5; i < output.size() && ((output[i] >= '0' && output[i] <= '9') || output[i] == '.'); ++i) {
    number += output[i];
  }
  if (number.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(value) || value > 1e12) return std::nullopt;
  return static_cast<long long>(std::round(value));
}

bool ping_says_unknown_host(int code, std::string_view err) {
  if (code != 2) return false;
  std::string text = to_lower(err);
  // iputils and glibc say "Name or service not known" or "No address associated with
  // hostname"; other pings say "unknown host". "Temporary failure in name resolution" means
  // the resolver is out of reach, which is the network being down rather than the name.
  for (std::string_view said : {"name or service not known", "no address associated", "unknown host",
                                "nodename nor servname"}) {
    if (text.find(said) != std::string::npos) return true;
  }
  return false;
}

std::string pinger_title(const PingResult& result) {
  if (!result.online) return failure_text(result);
  std::string digits = std::to_string(result.latency_ms);
  std::string pad;
  for (std::size_t i = digits.size(); i < 4; ++i) pad += "\u2007";
  return fmt::format("{} ms{}", digits, pad);
}

std::chrono::milliseconds pinger_pause(std::uint64_t ping_interval) {
  if (ping_interval <= 250) return std::chrono::milliseconds(250);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(ping_interval, 1ULL << 40)));
}

PingResult ping_once(const std::string& program, const std::string& host) {
  ProcessOptions options;
  options.argv = {program, "-c", "1", "-W", "2", "--", host};
  // The program waits at most 2 s itself; one that is still running after 4 s is stopped.
  options.limit = std::chrono::milliseconds(4000);
  options.grace = std::chrono::milliseconds(200);
  options.keep_out = 64 * 1024;
  auto started = std::chrono::steady_clock::now();
  auto run = run_process(options);
  if (!run) {
    log_run_failure(run.error().text);
    return {};
  }
  if (run->timed_out || run->code != 0) {
    std::string err = to_lower(run->err);
    if (err.find("not permitted") != std::string::npos || err.find("permission denied") != std::string::npos) {
      log_run_failure(std::string(trim(utf8_lossy(run->err))));
    }
    PingResult failed;
    failed.unknown_host = !run->timed_out && ping_says_unknown_host(run->code, utf8_lossy(run->err));
    return failed;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  long long latency = ping_output_ms(utf8_lossy(run->out)).value_or(elapsed.count());
  if (latency <= 0) latency = 1;
  return {true, latency};
}

void run_pinger(ServiceLoop& loop, PingerInbox& wake, const PingerDeps& deps) {
  wake.attach(&loop);
  while (!loop.stopping()) {
    PingerConfig config = deps.config();
    if (!config.enabled) {
      deps.post(hide_pinger_item);
      if (wake.receive(loop, std::nullopt).got == InboxWait::Closed) break;
      continue;
    }
    std::string host = ping_host(config.url);
    deps.post([host] { create_pinger_item(host); });
    PingResult result = host.empty() ? PingResult{} : deps.ping(host);
    deps.post([result] { update_pinger_item(result); });
    if (wake.receive(loop, pinger_pause(config.ping_interval)).got == InboxWait::Closed) break;
    while (wake.try_receive()) {
    }
  }
  wake.attach(nullptr);
}

PingerDeps default_pinger_deps(std::string program) {
  PingerDeps deps;
  deps.config = [] {
    auto s = lock_config();
    return s->config.pinger;
  };
  deps.post = [](std::function<void()> fn) { (void)post_to_host(std::move(fn)); };
  deps.ping = [program](const std::string& host) { return ping_once(program, host); };
  return deps;
}

void create_pinger_item(const std::string& host_name) {
  Host& h = host();
  std::lock_guard lock(state_mutex);
  std::string id(kItem);
  if (!h.has_status_item(id)) {
    StatusItemSpec spec;
    spec.id = id;
    spec.icon_png = online_icon_png();
    spec.tooltip = "Pinger";
    spec.title = "Pinging\u2026";
    spec.menu = pinger_menu(host_name, "Pinging\u2026");
    if (auto made = h.create_status_item(spec); !made) {
      log_line(fmt::format("pinger: could not create the menu bar item: {}", made.error()));
      state = PingerState{};
      return;
    }
    log_line(fmt::format("pinger: pinging {}", host_name));
    state = PingerState{host_name, std::nullopt, "Pinging\u2026"};
    return;
  }
  if (state.target && *state.target != host_name) {
    state.target = host_name;
    (void)h.set_status_item_menu(id, pinger_menu(host_name, state.latency_text));
    log_line(fmt::format("pinger: now pinging {}", host_name));
  }
}

void update_pinger_item(const PingResult& result) {
  Host& h = host();
  std::string id(kItem);
  if (!h.has_status_item(id)) return;
  std::lock_guard lock(state_mutex);
  if (!state.target) return;
  Shown now = !result.online   ? (result.unknown_host ? Shown::UnknownHost : Shown::Offline)
              : result.latency_ms > 250 ? Shown::Slow
                                        : Shown::Online;
  std::string latency_text = result.online ? fmt::format("{} ms", result.latency_ms) : failure_text(result);
  if (state.shown != now) {
    if (auto set = h.set_status_item_icon(id, icon_of(now)); !set) log_line(fmt::format("pinger: bad icon: {}", set.error()));
    bool failed_before = state.shown == Shown::Offline || state.shown == Shown::UnknownHost;
    if (now == Shown::Offline || now == Shown::UnknownHost) {
      log_line(fmt::format("pinger: offline ({})", latency_text));
    } else if (failed_before) {
      log_line(fmt::format("pinger: {} ({})", now == Shown::Slow ? "slow" : "online", latency_text));
    }
    state.shown = now;
  }
  (void)h.set_status_item_title(id, pinger_title(result));
  (void)h.set_status_item_tooltip(id, "Pinger: " + latency_text);
  if (latency_text != state.latency_text) {
    state.latency_text = latency_text;
    (void)h.set_status_item_menu(id, pinger_menu(*state.target, latency_text));
  }
}

void hide_pinger_item() {
  if (host().remove_status_item(std::string(kItem))) log_line("pinger: hidden");
  std::lock_guard lock(state_mutex);
  state = PingerState{};
}

}  // namespace hk
