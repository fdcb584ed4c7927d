/*
 * Turns environment variables into the values that set-up hands to the subsystems. Every read goes
 * through one helper that keeps an unset variable apart from an empty one, so each function
 * decides for itself what empty means. The address overrides are compiled in only with
 * HARBORKIT_TEST_HOOKS; without it the variables are not even read.
 */
#include "shell/switches.h"

#include <cstdlib>

namespace hk {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  // getenv gives null for an unset name, and a std::string must not be built from null.
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

PrepareDeps prepare_deps_of_environment() {
  return PrepareDeps{env_value("HARBORKIT_FIRST_RUN") == std::optional<std::string>("1")};
}

std::optional<std::string> fake_update_mode() {
  auto mode = env_value("HARBORKIT_FAKE_UPDATE");
  if (mode && (*mode == "1" || *mode == "broken" || *mode == "mandatory")) return mode;
  return std::nullopt;
}

kit::OverviewDeps overview_deps_of_environment() {
  return kit::OverviewDeps{env_value("HARBORKIT_FAKE_OVERVIEW").value_or("")};
}

meters::MeterAddresses meter_addresses_of_environment() {
  meters::MeterAddresses addresses = meters::built_in_addresses();
#ifdef HARBORKIT_TEST_HOOKS
  // An empty origin keeps the built-in one, whereas an empty endpoint or key below replaces its
  // built-in value.
  if (auto origin = env_value("HARBORKIT_CLAUDE_ORIGIN"); origin && !origin->empty()) addresses.claude_origin = *origin;
  if (auto endpoint = env_value("HARBORKIT_STATS_ENDPOINT")) addresses.stats_endpoint = *endpoint;
  if (auto endpoint = env_value("HARBORKIT_PUBLIC_STATS_ENDPOINT")) addresses.public_stats.endpoint = *endpoint;
  if (auto key = env_value("HARBORKIT_PUBLIC_STATS_KEY")) addresses.public_stats.key = *key;
#endif
  return addresses;
}

trackers::TrackerDeps tracker_deps_of_environment() {
  trackers::TrackerDeps deps;
#ifdef HARBORKIT_TEST_HOOKS
  if (auto server = env_value("HARBORKIT_TRACKERS_TEST_SERVER"); server && !server->empty()) {
    deps.http.connect_to = *server;
  }
#endif
  return deps;
}

}  // namespace hk
