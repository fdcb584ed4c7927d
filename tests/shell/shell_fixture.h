// shell_fixture.h: a fresh application shell over the recording host, for one test.
//
// A private home with a first-run config.json installed as the configuration in use, the
// reload hooks of set-up, the three windows created hidden, and every process-wide piece of
// the shell (reported visibility, popover time, shortcut registry, launcher position,
// required update) back at its start value. The host's call list starts empty.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "meters/update_state.h"
#include "platform/testing/fake_host.h"
#include "shell/app_context.h"
#include "shell/exit.h"
#include "shell/setup.h"
#include "shell/shortcut_handler.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "support/temp_home.h"
#include "support/waiting.h"
#include "support/log_capture.h"

namespace hk::testing {

/// The Claude sign-in window as the usage meter opens it.
inline WindowSpec sign_in_window() {
  WindowSpec definition;
  definition.label = "claude-login";
  return definition;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host(&fake);
    reset_quit_state();
    reset_window_state();
    reset_tray_state();
    reset_shortcut_registry();
    set_shortcut_service(true);
    meters::lock_update_state()->required.reset();
    lock_launcher_position()->at.reset();
    hk::testing::capture_log();
    install_config_state(prepare_config());
    (void)hk::testing::captured_log();
    install_reload_hooks();
    for (const auto& definition : app_context().windows) ASSERT_TRUE(fake.create_window(definition));
    fake.clear();
  }
  void TearDown() override { set_host(nullptr); }

  /// Changes config.json through the edit path, which reloads and runs the reload hooks.
  void edit(const std::function<void(Json&)>& change) {
    hk::testing::capture_log();
    auto done = edit_config([&](Json& root) -> std::expected<void, std::string> {
      change(root);
      return {};
    });
    last_log = hk::testing::captured_log();
    ASSERT_TRUE(done) << done.error();
  }

  std::vector<std::string> calls_with(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& call : fake.calls()) {
      if (call.starts_with(prefix)) out.push_back(call);
    }
    return out;
  }

  /// Waits (generously) for a quit to reach the host's exit.
  std::optional<int> wait_for_exit() {
    (void)hk::testing::eventually([this] { return fake.exit_code().has_value(); }, std::chrono::seconds(30));
    return fake.exit_code();
  }

  bool visible(const std::string& label) {
    auto w = fake.window(label);
    return w && w->visible;
  }

  TempHome home;
  FakeHost fake;
  std::string last_log;
};

}  // namespace hk::testing
