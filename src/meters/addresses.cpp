/*
 * Keeps the addresses in use as one optional process-wide value over the build's defaults. Readers
 * get a copy, so a later install does not alter addresses a caller already holds.
 */
#include "meters/addresses.h"

#include <optional>

#include "core/locked.h"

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

Locked<std::optional<MeterAddresses>> installed;  // taken alone and only for a moment

}  // namespace

MeterAddresses built_in_addresses() {
  return MeterAddresses{HARBORKIT_CLAUDE_ORIGIN, HARBORKIT_STATS_ENDPOINT,
                        PublicStatsSettings{HARBORKIT_PUBLIC_STATS_ENDPOINT, HARBORKIT_PUBLIC_STATS_KEY}};
}

void install_meter_addresses(MeterAddresses addresses) {
  *installed.lock() = std::move(addresses);
}

MeterAddresses meter_addresses() {
  // The lock lasts only while the optional is copied; the test and the return work on the copy.
  if (auto chosen = *installed.lock()) return *chosen;
  return built_in_addresses();
}

}  // namespace hk::meters
