// addresses.h: where the meters' requests go.
//
// The Claude web site's origin, the usage record's endpoint and the footer numbers' endpoint
// and key are settings of the build (built_in_addresses). The shell installs the addresses in
// use once, at the start of set-up and before any meter runs; test builds may point them at
// loopback servers there. Until something is installed the built-in ones are in use.
#pragma once

#include <string>

namespace hk::meters {

/// The footer's public numbers: the statistics function's address and its publishable key.
struct PublicStatsSettings {
  std::string endpoint;
  std::string key;
};

struct MeterAddresses {
  std::string claude_origin;         // "scheme://host[:port]" of the Claude web site
  std::string stats_endpoint;        // where the usage record goes; empty: nothing is sent
  PublicStatsSettings public_stats;  // empty endpoint: nothing is asked
};

/// This build's addresses.
MeterAddresses built_in_addresses();
/// Makes these the addresses in use.
void install_meter_addresses(MeterAddresses addresses);
/// The addresses in use: the installed ones, else the built-in ones.
MeterAddresses meter_addresses();

}  // namespace hk::meters
