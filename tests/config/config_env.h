// config_env.h: a temporary HOME, the recording host and an installed configuration for one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/host.h"
#include "platform/testing/fake_host.h"
#include "support/temp_home.h"

namespace hk::testing {

struct ConfigEnv {
  TempHome home;
  FakeHost fake;
  std::filesystem::path path;

  ConfigEnv() : path(home.config() / "config.json") { set_host(&fake); }
  ~ConfigEnv() {
    for (auto hook : {ReloadHook::RebuildTrayMenu, ReloadHook::RegisterShortcuts, ReloadHook::WakePinger,
                      ReloadHook::WakeClaudeUsage}) {
      set_reload_hook(hook, nullptr);
    }
    set_editor_lookup(nullptr);
    set_host(nullptr);
  }

  /// Writes config.json and installs the configuration that set-up would build from it.
  void install(const std::string& text) {
    write_text(path, text);
    install_current();
  }
  void install_current() {
    ConfigValues values;
    values.path = path;
    if (auto loaded = load_config(path)) values.config = *loaded;
    else values.error = loaded.error();
    values.mtime = file_mtime(path);
    install_config_state(std::move(values));
  }
  std::string file() const { return read_text(path); }
  /// The "config://changed" events emitted so far.
  std::vector<Json> changes() {
    std::vector<Json> out;
    for (const auto& e : fake.emitted()) {
      if (e.event == "config://changed") out.push_back(e.payload);
    }
    return out;
  }
};

/// A file of the fixtures folder.
inline std::string fixture(const std::string& name) {
  return read_text(std::filesystem::path(HK_TEST_FIXTURES_DIR) / "config" / name);
}

}  // namespace hk::testing
