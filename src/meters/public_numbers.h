// public_numbers.h: the application's public numbers (downloads and installs) for the main
// window's footer, asked from a hosted statistics function.
//
// The core makes the request so the page never reaches outside its own origin. The address
// and its publishable API key are build settings; without an address nothing is asked. The
// answer goes to the page as it came, {status, body}, and the page decides what counts.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace hk::meters {

struct PublicStatsSettings {
  std::string endpoint;
  std::string key;
};

/// This build's endpoint and key; test builds may override both through
/// HARBORKIT_PUBLIC_STATS_ENDPOINT and HARBORKIT_PUBLIC_STATS_KEY.
PublicStatsSettings public_stats_settings();

/// Posts {"p_zuzo_only": false} with the key as "apikey". None without an endpoint; else
/// {status, body} with the body's JSON, or null when it is no JSON or no answer came (status 0).
std::optional<Json> ask_public_numbers(const PublicStatsSettings& settings);

/// Registers the body of public_numbers (null without an endpoint).
void register_public_numbers_command();

}  // namespace hk::meters
