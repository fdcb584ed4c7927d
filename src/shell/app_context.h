// app_context.h: the static description of the application.
//
// Identity, version, the three windows ("main", "popover", "launcher") and the updater's
// settings, read from app/context.json which the build compiles in. Built once at start and
// never changed. The update endpoint and public key are settings: empty means updates are
// not set up in this build.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace hk {

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSpec> windows;
  std::vector<std::string> update_endpoints;
  std::string update_pubkey;
};

/// The application context; built on first use from the compiled-in description.
const AppContext& app_context();

}  // namespace hk
