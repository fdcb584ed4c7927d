// pinger.h: the network pinger: a menu-bar item with the round-trip time to one host.
//
// One service thread reads the pinger section of config.json every cycle, runs
// `ping -c 1 -W 2 -- <host>` once (at most one child at a time, killed after 4 s), and posts
// the result to the main thread, which alone touches the item: a coloured icon (online, slow,
// offline), the latency as the title and a small menu. A wake message (a configuration reload,
// "Refresh now") starts a cycle at once; several pending ones count as one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "meters/services.h"

namespace hk {

struct PingResult {
  bool online = false;
  long long latency_ms = 0;
  // The host's name did not resolve: said apart from a host that does not answer, as the
  // user's remedy differs (the address in the settings rather than the network).
  bool unknown_host = false;
  bool operator==(const PingResult&) const = default;
};

/// The host name in a pinger url: no scheme, path, query, fragment or single port.
std::string ping_host(std::string_view url);
/// The round-trip time printed after "time=" (or "time<"), rounded to whole milliseconds;
/// none when the output has no readable time.
std::optional<long long> ping_output_ms(std::string_view output);
/// "12 ms" padded with figure spaces to four digits, "Unknown host" or "Offline".
std::string pinger_title(const PingResult& result);
/// The pause between cycles: the setting, but never below 250 ms.
std::chrono::milliseconds pinger_pause(std::uint64_t ping_interval);

/// Whether a failed ping's exit status and error output say the name did not resolve (exit
/// status 2 with the resolver's message); a resolver that cannot be reached is not this.
bool ping_says_unknown_host(int code, std::string_view err);
/// Runs the ping program once against host.
PingResult ping_once(const std::string& program, const std::string& host);

struct PingerDeps {
  std::function<PingerConfig()> config;
  std::function<void(std::function<void()>)> post;
  std::function<PingResult(const std::string& host)> ping;
};

/// The pinger thread's body: cycles until the loop is stopped.
void run_pinger(ServiceLoop& loop, PingerInbox& wake, const PingerDeps& deps);
/// The deps of the application's own pinger (configuration state, the host, `program`).
PingerDeps default_pinger_deps(std::string program = "ping");

// Main-thread work on the item "pinger".
void create_pinger_item(const std::string& host);
void update_pinger_item(const PingResult& result);
void hide_pinger_item();

}  // namespace hk
