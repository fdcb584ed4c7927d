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
#include "core/json_record.h"
#include "meters/addresses.h"

namespace hk::meters {

/// What the function answered: its HTTP status (0 when no answer came) and its body's JSON
/// (null when it is no JSON or no answer came).
struct PublicNumbers {
  int status = 0;
  Json body;
};

constexpr auto json_record(std::type_identity<PublicNumbers>) {
  return record("PublicNumbers", field("status", &PublicNumbers::status), field("body", &PublicNumbers::body));
}

/// Posts {"p_zuzo_only": false} with the key as "apikey"; none without an endpoint.
std::optional<PublicNumbers> ask_public_numbers(const PublicStatsSettings& settings);

/// Registers the body of public_numbers: the addresses in use asked (null without an endpoint).
void register_public_numbers_command();

}  // namespace hk::meters
