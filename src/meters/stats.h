// stats.h: the anonymous daily usage record.
//
// When the user allows it (stats.enabled in a config.json that loaded without an error) and
// this build names an endpoint, one small record goes out 30 s after start and then once a
// day: a one-way digest of /etc/machine-id, the version, "linux", the architecture, the OS's
// PRETTY_NAME and two flags. It names no user, folder or project. The endpoint answers with a
// country, which is only logged. Without an endpoint no thread runs and nothing is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json_record.h"
#include "core/runtime.h"

namespace hk::meters {

struct StatsPayload {
  std::string device;
  std::string version;
  std::string platform = "linux";
  std::string arch;
  std::optional<std::string> os_version;  // "osVersion"
  bool launch = true;
  bool dev = false;
};

constexpr auto json_record(std::type_identity<StatsPayload>) {
  return record("StatsPayload", field("device", &StatsPayload::device), field("version", &StatsPayload::version),
                field("platform", &StatsPayload::platform), field("arch", &StatsPayload::arch),
                field("osVersion", &StatsPayload::os_version), field("launch", &StatsPayload::launch),
                field("dev", &StatsPayload::dev));
}

inline constexpr std::string_view kStatsLabel = "harborkit-next-stats";
inline constexpr std::string_view kStatsUserAgent = "HarborkitZuzo/0.9.5";

/// Lower-case hex SHA-256 of "{label}|{machine id}".
std::string device_hash(std::string_view label, std::string_view machine_id);
/// The machine id: /etc/machine-id, else the id made for this install in "device-id" of the
/// folder (made and written there when it has none).
std::string machine_id(const std::filesystem::path& machine_id_file, const std::filesystem::path& folder);
/// A JSON object's text value at key, or "?".
std::string json_str_field(const Json& object, std::string_view key);
/// Sends one record; answers the country or the failure text.
[[nodiscard]] std::expected<std::string, std::string> send_stats(const std::string& endpoint,
                                                                 const StatsPayload& payload);

struct StatsDeps {
  std::function<bool()> enabled;         // the switch, in a configuration that loaded cleanly
  std::function<std::int64_t()> now_ms;  // wall clock
  std::function<StatsPayload()> payload;  // device, version, arch and OS filled; launch set by the loop
  std::function<std::expected<std::string, std::string>(const StatsPayload&)> send;
  std::chrono::milliseconds first_wait{30000};
  std::chrono::milliseconds period{3600000};
};

/// The stats thread's body: a record when due, then a pause of one period, until stopped.
void run_stats(ServiceLoop& loop, const StatsDeps& deps);
/// The application's own deps (configuration state, /etc files, the endpoint).
StatsDeps default_stats_deps(std::string endpoint, std::string version);

}  // namespace hk::meters
