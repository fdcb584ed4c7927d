#include "meters/addresses.h"

#include <mutex>
#include <optional>

#ifndef HARBORKIT_CLAUDE_ORIGIN
#define HARBORKIT_CLAUDE_ORIGIN "https://claude.ai"
#endif
#ifndef HARBORKIT_STATS_ENDPOINT
#define HARBORKIT_STATS_ENDPOINT ""
#endif
#ifndef HARBORKIT_PUBLIC_STATS_ENDPOINT
#define HARBORKIT_PUBLIC_STATS_ENDPOINT ""
#endif
#ifndef HARBORKIT_PUBLIC_STATS_KEY
#define HARBORKIT_PUBLIC_STATS_KEY ""
#endif

namespace hk::meters {
namespace {

std::mutex installed_mutex;  // guards installed, taken alone and only for a moment
std::optional<MeterAddresses> installed;

}  // namespace

MeterAddresses built_in_addresses() {
  return MeterAddresses{HARBORKIT_CLAUDE_ORIGIN, HARBORKIT_STATS_ENDPOINT,
                        PublicStatsSettings{HARBORKIT_PUBLIC_STATS_ENDPOINT, HARBORKIT_PUBLIC_STATS_KEY}};
}

void install_meter_addresses(MeterAddresses addresses) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(addresses);
}

MeterAddresses meter_addresses() {
  {
    std::lock_guard lock(installed_mutex);
    if (installed) return *installed;
  }
  return built_in_addresses();
}

}  // namespace hk::meters
