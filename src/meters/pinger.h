// pinger.h: the network pinger: a menu-bar item with the round-trip time to one host.
//
// One service thread reads the pinger section of config.json and keeps one long-running
// `ping -n -i <interval> -- <host>` child, reading its reply lines as they come: spawning a
// program every half second cost more than everything else the application does at idle. The
// thread posts each changed result to the main thread, which alone touches the item: a coloured
// icon (online, slow, offline), the latency as the title and a small menu. No reply for 2 s past
// its turn reads as offline. The child is started again when the host or the interval changes,
// when it ends (an unknown host, no network: after one pause, and after a few such ends every
// 5 s, so a machine offline does not start a program twice a second) and after a long silence (so the
// name is resolved again). A wake message (a configuration reload, "Refresh now") is looked at
// within a quarter second; several pending ones count as one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "config/records.h"
#include "meters/services.h"

namespace hk::meters {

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

/// What one line of a running ping says: a reply (with its time when the line has one), a
/// failed request ("Destination Host Unreachable"), or nothing (headers, statistics).
struct PingLine {
  enum class Kind { Reply, Failed };
  Kind kind = Kind::Reply;
  std::optional<long long> ms;  // a reply's time
  std::optional<long long> seq;  // icmp_seq, when the line has it
};
std::optional<PingLine> read_ping_line(std::string_view line);
/// The `-i` argument for a pause: seconds with three decimals ("0.500").
std::string ping_interval_arg(std::chrono::milliseconds pause);

/// One long-running ping: its host and pause, where each changed result goes, and the question
/// asked about every quarter second whether to go on.
struct PingWatch {
  std::string host;
  std::chrono::milliseconds pause{500};
  std::function<void(const PingResult&)> report;
  std::function<bool()> go_on;
  std::stop_token stop;
};
/// Why a watch ended, and the result the program's end gave (an unknown host, offline).
struct PingEnd {
  bool asked = false;  // go_on said no or a stop came
  PingResult result;
};
/// Runs the ping program against the watch's host until it ends, go_on says no, it has been
/// silent for a long while, or the stop comes; the child is stopped with the watch.
PingEnd watch_ping(const std::string& program, const PingWatch& watch);

struct PingerDeps {
  std::function<PingerConfig()> config;
  std::function<void(std::function<void()>)> post;
  std::function<PingEnd(const PingWatch& watch)> ping;
};

/// The pinger thread's body: cycles until the loop is stopped.
void run_pinger(ServiceLoop& loop, PingerInbox& wake, const PingerDeps& deps);
/// The deps of the application's own pinger (configuration state, the host, `program`).
PingerDeps default_pinger_deps(std::string program = "ping");

// Main-thread work on the item "pinger".
void create_pinger_item(const std::string& host);
void update_pinger_item(const PingResult& result);
void hide_pinger_item();

}  // namespace hk::meters
