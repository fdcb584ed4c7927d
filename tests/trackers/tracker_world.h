// tracker_world.h: a private home, a recording host and the tracker emulator for one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json.h"
#include "platform/host.h"
#include "platform/testing/fake_host.h"
#include "support/temp_home.h"
#include "support/tracker_emulator.h"
#include "trackers/tracker_http.h"
#include "trackers/trackers_restore.h"
#include "trackers/trackers_store.h"
#include "support/log_capture.h"

namespace hk::testing {

struct TrackerWorld {
  TempHome home;
  FakeHost fake;
  TrackerEmulator emu;
  std::filesystem::path dir;

  /// The application's own tracker deps with every request sent to address instead.
  static trackers::TrackerDeps routed_to(std::string address, HttpTimeLimits limits = {}) {
    trackers::TrackerDeps deps;
    deps.http.connect_to = std::move(address);
    deps.http.limits = limits;
    return deps;
  }

  TrackerWorld() : dir(home.config()) {
    set_host(&fake);
    {
      // The store lives for the process: each test starts from a fresh one.
      auto state = trackers::lock_trackers();
      *state = trackers::TrackersState{};
    }
    hk::testing::capture_log();
    trackers::restore_trackers_store(dir);
    (void)hk::testing::captured_log();
    trackers::install_tracker_deps(routed_to(emu.address()));
    emu.with_defaults();
  }
  ~TrackerWorld() {
    trackers::install_tracker_deps({});
    set_host(nullptr);
  }

  std::string trackers_json() const { return read_text(dir / "trackers.json"); }
  std::string links_json() const { return read_text(dir / "links.json"); }
  std::uint64_t version() { return trackers::lock_trackers()->version; }
  std::size_t calls_starting(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& c : fake.calls()) n += c.starts_with(prefix);
    return n;
  }
};

}  // namespace hk::testing
