// meters_fixture.h: a private home with a prepared config.json and the recording host, for the
// meters' tests that touch the configuration or the host.
#pragma once

#include <gtest/gtest.h>

#include "config/config.h"
#include "meters/usage_page.h"
#include "meters/usage_state.h"
#include "platform/testing/fake_host.h"
#include "support/temp_home.h"
#include "support/log_capture.h"

namespace hk::meters {

class MetersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host(&fake);
    fake.set_status_items(true);
    fake.set_web_views(true);
    hk::testing::capture_log();
    install_config_state(prepare_config());
    (void)hk::testing::captured_log();
    *claude_state() = UsageState{};
    clear_usage_chunks();
    fake.clear();
  }
  void TearDown() override { set_host(nullptr); }

  ClaudeUsageConfig usage_config() {
    auto state = lock_config();
    return state->config.claude_usage;
  }

  hk::testing::TempHome home;
  hk::testing::FakeHost fake;
};

}  // namespace hk::meters
