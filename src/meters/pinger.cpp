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

namespace hk::meters {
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

// Failed starts of the ping program retried after one pause each, then every kSlowRetry.
constexpr int kQuickRetries = 3;
constexpr std::chrono::milliseconds kSlowRetry{5000};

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

std::optional<PingLine> read_ping_line(std::string_view line) {
  std::optional<long long> seq;
  if (auto at = line.find("icmp_seq="); at != std::string_view::npos) {
    long long n = 0;
    std::size_t i = at + 9, digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 18; ++i, ++digits) n = n * 10 + (line[i] - '0');
    if (digits > 0) seq = n;
  }
  if (line.find(" bytes from ") != std::string_view::npos) return PingLine{PingLine::Kind::Reply, ping_output_ms(line), seq};
  // "From 10.0.0.1 icmp_seq=3 Destination Host Unreachable" and its kin: a request that failed.
  if (seq) return PingLine{PingLine::Kind::Failed, std::nullopt, seq};
  return std::nullopt;
}

std::string ping_interval_arg(std::chrono::milliseconds pause) {
  auto ms = pause.count();
  return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
}

PingEnd watch_ping(const std::string& program, const PingWatch& watch) {
  using Clock = std::chrono::steady_clock;
  // A reply later than this past its turn reads as offline (the one-off ping's own -W 2).
  constexpr auto kReplyWait = std::chrono::seconds(2);
  // After this long without a reply the child goes, so the next one resolves the name afresh.
  constexpr auto kSilenceRestart = std::chrono::seconds(30);
  ProcessOptions options;
  options.argv = {program, "-n", "-i", ping_interval_arg(watch.pause), "--", watch.host};
  auto child = Child::start(options);
  if (!child) {
    log_run_failure(child.error().text);
    return {};
  }
  const auto started = Clock::now();
  auto heard = started - watch.pause;  // the first request goes at once
  std::optional<PingResult> said;
  auto say = [&](const PingResult& result) {
    if (said == result) return;
    said = result;
    watch.report(result);
  };
  std::string pending, err;
  auto on_out = [&](std::string_view bytes) {
    pending.append(bytes);
    std::size_t from = 0;
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', from)) {
      std::string line = utf8_lossy(std::string_view(pending).substr(from, nl - from));
      from = nl + 1;
      auto read = read_ping_line(line);
      if (!read) continue;
      auto now = Clock::now();
      if (read->kind == PingLine::Kind::Failed) {
        say(PingResult{});
        continue;
      }
      heard = now;
      long long latency = 0;
      if (read->ms) {
        latency = *read->ms;
      } else {
        // Without a time, the wait since this request's turn (ping sends one every pause).
        auto sent = started + watch.pause * (read->seq.value_or(1) > 0 ? read->seq.value_or(1) - 1 : 0);
        latency = std::chrono::duration_cast<std::chrono::milliseconds>(now - sent).count();
      }
      say(PingResult{true, std::max(latency, 1LL)});
    }
    pending.erase(0, from);
    if (pending.size() > 64 * 1024) pending.clear();  // no line is this long
  };
  auto on_err = [&](std::string_view bytes) {
    if (err.size() < 64 * 1024) err.append(bytes);
  };
  std::stop_source ending;
  std::stop_callback follow(watch.stop, [&ending] { ending.request_stop(); });
  ReadOptions read;
  read.stop = ending.get_token();
  read.ladder = {SIGTERM, SIGKILL};
  read.step = std::chrono::milliseconds(500);
  read.tick = std::chrono::milliseconds(250);
  read.on_tick = [&] {
    auto now = Clock::now();
    if (now - heard > watch.pause + kReplyWait) say(PingResult{});
    if (now - heard > kSilenceRestart || !watch.go_on()) ending.request_stop();
  };
  ReadEnd end = read_child(*child, {on_out, on_err}, read);
  int code = child->wait();
  PingEnd out;
  out.asked = end.stopped;
  if (out.asked) return out;
  std::string said_err = utf8_lossy(err);
  std::string lower = to_lower(said_err);
  if (lower.find("not permitted") != std::string::npos || lower.find("permission denied") != std::string::npos) {
    log_run_failure(std::string(trim(said_err)));
  }
  out.result.unknown_host = ping_says_unknown_host(code, said_err);
  return out;
}

void run_pinger(ServiceLoop& loop, PingerInbox& wake, const PingerDeps& deps) {
  wake.attach(&loop);
  int failed_starts = 0;  // children in a row that ended without a reply
  while (!loop.stopping()) {
    PingerConfig config = deps.config();
    if (!config.enabled) {
      deps.post(hide_pinger_item);
      if (wake.receive(loop, std::nullopt).got == InboxWait::Closed) break;
      continue;
    }
    std::string host = ping_host(config.url);
    auto pause = pinger_pause(config.ping_interval);
    deps.post([host] { create_pinger_item(host); });
    PingEnd end;
    bool online = false;
    if (!host.empty()) {
      PingWatch watch;
      watch.host = host;
      watch.pause = pause;
      watch.stop = loop.stop_token();
      // Each result goes with the item's making, so an item that could not be made is tried
      // again with the next change.
      watch.report = [&](const PingResult& result) {
        online = result.online;
        deps.post([host, result] {
          create_pinger_item(host);
          update_pinger_item(result);
        });
      };
      // A wake looks at the configuration again: a new host or pause (or none) ends this child;
      // "Refresh now" while nothing answers starts a fresh one.
      watch.go_on = [&] {
        if (!wake.try_receive()) return true;
        while (wake.try_receive()) {
        }
        PingerConfig now = deps.config();
        return online && now.enabled && ping_host(now.url) == host && pinger_pause(now.ping_interval) == pause;
      };
      end = deps.ping(watch);
      if (end.asked) continue;
    }
    deps.post([result = end.result] { update_pinger_item(result); });
    // Without a network (or with a name that does not resolve) the program ends at once each
    // time: after a few such starts the pinger tries again every few seconds, not every pause.
    failed_starts = online ? 0 : failed_starts + 1;
    auto wait = failed_starts > kQuickRetries ? std::max(pause, kSlowRetry) : pause;
    if (wake.receive(loop, wait).got == InboxWait::Closed) break;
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
  deps.ping = [program](const PingWatch& watch) { return watch_ping(program, watch); };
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

}  // namespace hk::meters
